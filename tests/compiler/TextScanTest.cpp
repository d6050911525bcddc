// The pass over a text before parsing: nesting depth and global names.
#include "TextScan.h"

#include <gtest/gtest.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/SourceMgr.h>

namespace {

// Runs the pass that comes before parsing directly on strings, with no compiler. measureNesting
// gives the deepest bracket level and the place where a limit is passed; scanNames sorts global
// names by role and lists those the text merely uses.
TEST(Nesting, CountsBracketsOutsideCommentsAndStrings)
{
    // The array type opens [ [ { < and so reaches 4. Surplus closers must not take the depth below
    // zero, or the last case would not reach 2.
    struct Case {
        const char* text;
        int deepest;
    } cases[] = {
        {"", 0},
        {"define void @f() { ret void }", 1},
        {"@x = global [2 x [2 x { i8, <2 x i8> }]] zeroinitializer", 4},
        {"; ((((( a comment\n@s = constant [5 x i8] c\"(((((\"", 1},
        {")))] unbalanced closers [[", 2},
    };
    for (const Case& c : cases) EXPECT_EQ(vorbel::measureNesting(c.text).deepest, c.deepest) << c.text;
}

TEST(Nesting, PointsAtWhereTheLimitIsPassed)
{
    std::string text = "  " + std::string(10, '[') + std::string(10, ']');
    vorbel::Nesting nesting = vorbel::measureNesting(text, 4);
    ASSERT_NE(nesting.firstTooDeep, nullptr);
    // After two spaces, four brackets are within the limit and the fifth, at offset 6, passes it.
    EXPECT_EQ(nesting.firstTooDeep - text.data(), 2 + 4);
    // Reaching the limit exactly is allowed.
    EXPECT_EQ(vorbel::measureNesting(text, 10).firstTooDeep, nullptr);
}

TEST(Names, SortsGlobalNamesByWhatTheTextDoesWithThem)
{
    const char* text = R"(; @in_comment
@g = global float 0.0
@"quoted name" = global i32 1
declare float @sinf(float)
define void @my_dsp() {
  %a = call float @sinf(float 1.0)
  %b = call float @later(float %a)
  %c = load float, ptr @g
  %d = load float, ptr @earlier
  ret void
}
define float @later(float %x) { ret float %x }
)";
    llvm::LLVMContext context;
    llvm::SourceMgr sources;
    // getMemBuffer does not copy, so sites inside `text` can be looked up in `sources`.
    sources.AddNewSourceBuffer(llvm::MemoryBuffer::getMemBuffer(text, "<string>"), llvm::SMLoc());
    vorbel::TextNames names = vorbel::scanNames(text, sources, context);
    using vorbel::NameRole;
    EXPECT_EQ(names.roles.lookup("g"), NameRole::DefinedGlobal);
    EXPECT_EQ(names.roles.lookup("quoted name"), NameRole::DefinedGlobal);
    EXPECT_EQ(names.roles.lookup("sinf"), NameRole::DeclaredFunction);
    EXPECT_EQ(names.roles.lookup("my_dsp"), NameRole::DefinedFunction);
    EXPECT_EQ(names.roles.lookup("later"), NameRole::DefinedFunction); // used before defined
    // @sinf and @g are used too, but the text gives them a role.
    EXPECT_EQ(names.used, std::vector<std::string>{"earlier"});
    EXPECT_FALSE(names.roles.count("in_comment"));
    EXPECT_EQ(sources.getLineAndColumn(names.siteOf("later")).first, 12u);
}

} // namespace
