/*
 * Learns about a text without parsing it. measureNesting counts brackets in the raw characters;
 * scanNames runs LLVM's own lexer over the text once and gathers the @names with their roles, the
 * %names, the type definitions and the first type found that is not supported. The result is a
 * TextNames, whose siteOf turns a name back into a place in the text for messages.
 */
#include "TextScan.h"

#include <llvm/AsmParser/LLLexer.h>
#include <llvm/AsmParser/LLToken.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/IR/Type.h>
#include <llvm/Support/SourceMgr.h>

namespace vorbel {

// Follows bracket depth in one pass without recursion. With limit 2, '{ [4 x <2 x float>] }'
// reaches depth 3 and firstTooDeep points at the '<'. A closing bracket without an opening one is
// ignored, so the depth never goes below 0.
Nesting measureNesting(llvm::StringRef text, int limit)
{
    Nesting result;
    int depth = 0;
    for (size_t i = 0, n = text.size(); i < n; ++i) {
        switch (text[i]) {
        case ';': // comment to end of line
            while (i < n && text[i] != '\n') ++i;
            break;
        case '"': // strings have no escaped quote: \22 is how one is written
            ++i;
            while (i < n && text[i] != '"') ++i;
            break;
        case '(':
        case '[':
        case '{':
        case '<':
            if (++depth > result.deepest) {
                result.deepest = depth;
                if (depth > limit && !result.firstTooDeep) result.firstTooDeep = text.data() + i;
            }
            break;
        case ')':
        case ']':
        case '}':
        case '>':
            if (depth > 0) --depth;
            break;
        default:
            break;
        }
    }
    return result;
}

// A name that scanNames did not note gives an invalid SMLoc.
llvm::SMLoc TextNames::siteOf(llvm::StringRef name) const
{
    auto it = firstSite.find(name);
    return it == firstSite.end() ? llvm::SMLoc() : it->second;
}

namespace {
// The range test relies on the order of LLVM's token enum and has to be checked again when LLVM
// changes. The exceptions matter because scanNames remembers the last opcode: in 'indirectbr ptr
// blockaddress(@f, %a), [label %a]', taking blockaddress for an opcode would get the label
// refused.
bool isOpcode(llvm::lltok::Kind kind)
{
    using namespace llvm::lltok;
    if (kind < kw_fneg || kind > kw_freeze) return false;
    switch (kind) { // keywords among the opcodes that do not start an instruction
    case kw_personality:
    case kw_cleanup:
    case kw_catch:
    case kw_filter:
    case kw_splat:
    case kw_blockaddress:
    case kw_dso_local_equivalent:
    case kw_no_cfi:
    case kw_ptrauth:
        return false;
    default:
        return true;
    }
}

bool takesLabels(llvm::lltok::Kind opcode)
{
    using namespace llvm::lltok;
    switch (opcode) {
    case kw_br:
    case kw_switch:
    case kw_indirectbr:
    case kw_invoke:
    case kw_callbr:
    case kw_catchswitch:
    case kw_catchret:
    case kw_cleanupret:
        return true;
    default:
        return false;
    }
}

const char* unsafeType(const llvm::Type* type, llvm::lltok::Kind opcode)
{
    if (type->isLabelTy() && !takesLabels(opcode))
        return "only br, switch, indirectbr, invoke, callbr, catchswitch, catchret and cleanupret "
               "take labels";
    if (type->isX86_MMXTy()) return "the MMX type x86_mmx is not supported; use <1 x i64>";
    if (type->isX86_AMXTy()) return "the AMX tile type x86_amx is not supported";
    if (type->isPPC_FP128Ty()) return "ppc_fp128 is PowerPC's; x86 cannot compute with it";
    return nullptr;
}
} // namespace

TextNames scanNames(llvm::StringRef text, llvm::SourceMgr& sm, llvm::LLVMContext& context)
{
    TextNames names;
    llvm::SMDiagnostic lexError;
    llvm::LLLexer lexer(text, sm, lexError, context);

    // The first mention of a name fixes its place in inOrder. A later definition or declaration
    // replaces a mere use and moves the site there; after that the role stays, so a second
    // definition changes nothing.
    auto note = [&](const std::string& name, llvm::SMLoc site, NameRole role) {
        auto [it, fresh] = names.roles.try_emplace(name, role);
        if (fresh) {
            names.firstSite[name] = site;
            names.inOrder.push_back(name);
        } else if (it->second == NameRole::Used && role != NameRole::Used) {
            it->second = role; // declared after a forward use
            names.firstSite[name] = site;
        }
    };

    bool nameIsFunction = false; // the next @name follows `define` or `declare`
    NameRole functionRole = NameRole::DeclaredFunction;
    llvm::lltok::Kind opcode = llvm::lltok::Eof; // of the instruction being read
    llvm::lltok::Kind kind = lexer.Lex();
    // Branches that have already read the next token continue with it in 'kind'; lexing again
    // there would lose it. A lexer error ends the loop, and the names read up to that point are
    // returned.
    while (kind != llvm::lltok::Eof && kind != llvm::lltok::Error) {
        if (isOpcode(kind)) opcode = kind;
        // Forgets the last instruction of the function before: after a closing br, a label type in
        // the next signature would otherwise be let through.
        if (kind == llvm::lltok::kw_define) opcode = llvm::lltok::Eof;
        if (kind == llvm::lltok::Type && !names.unsafeBecause)
            names.unsafeBecause = unsafeType(lexer.getTyVal(), opcode);
        if (names.unsafeBecause && !names.unsafeToken.isValid()) names.unsafeToken = lexer.getLoc();
        if (kind == llvm::lltok::kw_define || kind == llvm::lltok::kw_declare) {
            nameIsFunction = true;
            functionRole = kind == llvm::lltok::kw_define ? NameRole::DefinedFunction
                                                          : NameRole::DeclaredFunction;
            kind = lexer.Lex();
            continue;
        }
        if (kind == llvm::lltok::kw_target) { // target("...") is a type of another machine
            // Kept before lexing on, because the next token is what tells a target type from
            // 'target triple'.
            llvm::SMLoc site = lexer.getLoc();
            kind = lexer.Lex();
            if (kind == llvm::lltok::lparen && !names.unsafeBecause) {
                names.unsafeBecause = "target extension types belong to other machines";
                names.unsafeToken = site;
            }
            continue;
        }
        if (kind == llvm::lltok::kw_triple) {
            names.tripleSite = lexer.getLoc();
        }
        if (kind == llvm::lltok::LocalVar) {
            std::string typeName = lexer.getStrVal();
            llvm::SMLoc site = lexer.getLoc();
            names.localNames.insert(typeName);
            kind = lexer.Lex();
            // The token after the '=' tells '%T = type' from an instruction such as '%x = add'.
            if (kind == llvm::lltok::equal) {
                kind = lexer.Lex();
                if (kind == llvm::lltok::kw_type && !names.typeSites.count(typeName)) {
                    names.typeNames.push_back(typeName);
                    names.typeSites[typeName] = site;
                }
            }
            continue;
        }
        if (kind != llvm::lltok::GlobalVar) {
            kind = lexer.Lex();
            continue;
        }
        std::string name = lexer.getStrVal();
        llvm::SMLoc site = lexer.getLoc();
        kind = lexer.Lex();
        if (nameIsFunction) {
            nameIsFunction = false;
            note(name, site, functionRole);
        } else if (kind == llvm::lltok::equal) {
            note(name, site, NameRole::DefinedGlobal);
        } else {
            note(name, site, NameRole::Used);
        }
    }
    // This has to wait for the end of the scan, since a definition may follow the use until then.
    for (const std::string& name : names.inOrder)
        if (names.roles.lookup(name) == NameRole::Used) names.used.push_back(name);
    return names;
}

} // namespace vorbel
