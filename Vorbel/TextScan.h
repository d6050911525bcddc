// What a quick pass over an IR text tells before it is parsed: how deeply it
// nests, and which global names it declares, defines and merely uses.
#pragma once

#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/ADT/StringRef.h>
#include <llvm/Support/SMLoc.h>

#include <string>
#include <vector>

namespace llvm {
class LLVMContext;
class SourceMgr;
} // namespace llvm

namespace vorbel {

// Deeper than this, LLVM's recursive-descent parser risks the stack of the
// thread that compiles; real texts stay far below it.
constexpr int kMaxNesting = 256;

// Deepest bracket nesting ((), [], {}, <>) outside comments and strings,
// and where that depth first goes past `limit` (null when it never does).
struct Nesting {
    int deepest = 0;
    const char* firstTooDeep = nullptr;
};
Nesting measureNesting(llvm::StringRef text, int limit = kMaxNesting);

enum class NameRole { DeclaredFunction, DefinedFunction, DefinedGlobal, Used };

// Global names (@name) by what the text does with them; each name once, at
// its first site. A name the text declares or defines is not also "used".
struct TextNames {
    llvm::StringMap<NameRole> roles;
    llvm::StringMap<llvm::SMLoc> firstSite;
    std::vector<std::string> inOrder; // every name, in text order
    std::vector<std::string> used;    // only used, in text order
    llvm::SMLoc tripleSite;        // the `target triple` line, if any
    std::vector<std::string> typeNames; // named types the text defines (%T = type)
    llvm::StringMap<llvm::SMLoc> typeSites;
    llvm::StringSet<> localNames; // every %name, type or value, the text mentions
    // The first token LLVM's parser or code generator must not see, and why:
    // `label` outside the instructions that branch (the parser frees a block
    // twice on `phi label` named like a block); the MMX and AMX types (the
    // parser crashes on their zeroinitializer, code generation on the rest);
    // target extension types (other machines' types, which LLVM ends on).
    llvm::SMLoc unsafeToken;
    const char* unsafeBecause = nullptr;

    llvm::SMLoc siteOf(llvm::StringRef name) const;
};

// Uses LLVM's own lexer, so names are read exactly as the parser reads them.
// A lexing error just ends the scan: the parser will report it properly.
TextNames scanNames(llvm::StringRef text, llvm::SourceMgr& sm, llvm::LLVMContext& context);

} // namespace vorbel
