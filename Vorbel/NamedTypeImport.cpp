/*
 * Builds the text of type definitions that a new text lacks, out of LLVM struct types kept from
 * earlier ones. definitionsFor gathers the names to supply, then works through a pending list: a
 * Speller writes one body and collects the named structs it mentions, and those not yet seen join
 * the list. record fills the struct-to-name map that the Speller reads, so a text must be recorded
 * before its types can be spelled under its own names.
 */
#include "NamedTypeImport.h"

#include <llvm/ADT/StringExtras.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/AsmParser/SlotMapping.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/Support/raw_ostream.h>

#include <utility>
#include <vector>

namespace vorbel {
namespace {

void quoted(llvm::StringRef name, llvm::raw_ostream& os)
{
    // Names are quoted whatever they hold; a quote mark inside one is escaped as \22, so it cannot
    // end the name early.
    os << "%\"";
    llvm::printEscapedString(name, os);
    os << '"';
}

// Spells types as the parser reads them. Identified structs are spelled by
// name and collected in `named`: the texts' name when there is one, else one
// made up here (numbered types of earlier texts). Literal nesting is bounded
// by the nesting limit of the texts the types came from.
class Speller {
public:
    Speller(const llvm::DenseMap<llvm::StructType*, std::string>& nameOf,
            llvm::DenseMap<llvm::StructType*, std::string>& madeUp, llvm::raw_ostream& os)
        : nameOf(nameOf), madeUp(madeUp), os(os)
    {
    }

    void body(llvm::StructType* type)
    {
        if (type->isOpaque()) {
            os << "opaque";
            return;
        }
        os << (type->isPacked() ? "<{ " : "{ ");
        bool first = true;
        for (llvm::Type* element : type->elements()) {
            if (!first) os << ", ";
            first = false;
            spell(element);
        }
        os << (type->isPacked() ? " }>" : " }");
    }

    std::vector<std::pair<std::string, llvm::StructType*>> named; // in order of mention

private:
    const std::string& nameFor(llvm::StructType* type)
    {
        auto known = nameOf.find(type);
        if (known != nameOf.end()) return known->second;
        // The size is read before the insertion, so the first struct without a name becomes
        // vorbel.unnamed.0 and the next vorbel.unnamed.1. A struct met again keeps its name,
        // because try_emplace then changes nothing.
        auto made = madeUp.try_emplace(type, "vorbel.unnamed." + std::to_string(madeUp.size()));
        return made.first->second;
    }

    // Arrays and vectors are taken apart instead of printed whole, because a struct inside them
    // must go through nameFor: LLVM would print the name the struct has in its context, which can
    // differ from the text's. An array of four structs B comes out as [4 x %"B"].
    void spell(llvm::Type* type)
    {
        if (auto* structType = llvm::dyn_cast<llvm::StructType>(type)) {
            if (structType->isLiteral()) {
                body(structType);
                return;
            }
            const std::string& name = nameFor(structType);
            quoted(name, os);
            named.emplace_back(name, structType);
        } else if (auto* array = llvm::dyn_cast<llvm::ArrayType>(type)) {
            os << '[' << array->getNumElements() << " x ";
            spell(array->getElementType());
            os << ']';
        } else if (auto* vector = llvm::dyn_cast<llvm::VectorType>(type)) {
            llvm::ElementCount count = vector->getElementCount();
            os << '<' << (count.isScalable() ? "vscale x " : "") << count.getKnownMinValue()
               << " x ";
            spell(vector->getElementType());
            os << '>';
        } else {
            type->print(os);
        }
    }

    const llvm::DenseMap<llvm::StructType*, std::string>& nameOf;
    llvm::DenseMap<llvm::StructType*, std::string>& madeUp;
    llvm::raw_ostream& os;
};

} // namespace

std::string NamedTypeImport::definitionsFor(
    const TextNames& names, const llvm::StringMap<llvm::StructType*>& earlierTypes) const
{
    std::vector<std::pair<std::string, llvm::StructType*>> pending;
    for (const auto& mentioned : names.localNames) {
        llvm::StringRef name = mentioned.getKey();
        // A name the text defines itself is left out, since a definition in front would make it
        // defined twice.
        if (names.typeSites.count(name)) continue;
        auto earlier = earlierTypes.find(name);
        if (earlier != earlierTypes.end()) pending.emplace_back(name.str(), earlier->second);
    }
    if (pending.empty()) return {};

    // Each name once, in any order: a type may name one defined further on.
    std::string definitions;
    llvm::raw_string_ostream os(definitions);
    llvm::StringSet<> seen;
    // Marking the roots first keeps a root that another root mentions from being queued again.
    for (const auto& root : pending) seen.insert(root.first);
    llvm::DenseMap<llvm::StructType*, std::string> madeUp;
    while (!pending.empty()) {
        // This is a copy, as pop_back destroys the element.
        auto [name, type] = pending.back();
        pending.pop_back();
        Speller speller(nameOf, madeUp, os);
        quoted(name, os);
        os << " = type ";
        speller.body(type);
        os << '\n';
        for (auto& part : speller.named)
            if (!names.typeSites.count(part.first) && seen.insert(part.first).second)
                pending.push_back(std::move(part));
    }
    return definitions;
}

void NamedTypeImport::record(const llvm::SlotMapping& slots)
{
    // A struct already known keeps the first name recorded for it.
    for (const auto& entry : slots.NamedTypes)
        if (auto* structType = llvm::dyn_cast_or_null<llvm::StructType>(entry.getValue()))
            nameOf.try_emplace(structType, entry.getKey().str());
}

} // namespace vorbel
