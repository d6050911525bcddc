#include "TextScan.h"

#include <llvm/AsmParser/LLLexer.h>
#include <llvm/AsmParser/LLToken.h>
#include <llvm/IR/LLVMContext.h>
#include <llvm/Support/SourceMgr.h>

namespace vorbel {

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

llvm::SMLoc TextNames::siteOf(llvm::StringRef name) const
{
    auto it = firstSite.find(name);
    return it == firstSite.end() ? llvm::SMLoc() : it->second;
}

TextNames scanNames(llvm::StringRef text, llvm::SourceMgr& sm, llvm::LLVMContext& context)
{
    TextNames names;
    llvm::SMDiagnostic lexError;
    llvm::LLLexer lexer(text, sm, lexError, context);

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
    llvm::lltok::Kind kind = lexer.Lex();
    while (kind != llvm::lltok::Eof && kind != llvm::lltok::Error) {
        if (kind == llvm::lltok::kw_define || kind == llvm::lltok::kw_declare) {
            nameIsFunction = true;
            functionRole = kind == llvm::lltok::kw_define ? NameRole::DefinedFunction
                                                          : NameRole::DeclaredFunction;
            kind = lexer.Lex();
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
    for (const std::string& name : names.inOrder)
        if (names.roles.lookup(name) == NameRole::Used) names.used.push_back(name);
    return names;
}

} // namespace vorbel
