/*
 * Keeps a text from asking LLVM for more time or memory than the limits in the header allow.
 * findOverlongNumber works on raw characters, so it needs no lexer; checkSizes works on the parsed
 * module and returns at the first limit passed. It goes from the count of aliases, through value
 * types and global storage, to the instructions, where ValueWeights turns types into a cost that
 * is summed over the whole text. Weights saturate instead of overflowing, so a huge type still
 * compares as too large.
 */
#include "TextLimits.h"

#include "TypeWalk.h"

#include <llvm/ADT/DenseMap.h>
#include <llvm/ADT/SmallPtrSet.h>
#include <llvm/ADT/SmallVector.h>
#include <llvm/IR/DataLayout.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/Support/raw_ostream.h>

#include <algorithm>
#include <string>

namespace vorbel {

namespace {
// Includes the signs that may stand inside a number, so that 1.5e-3 is one word and is not cut at
// the '.' or the '-'.
bool inWord(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           c == '.' || c == '_' || c == '$' || c == '-' || c == '+';
}
bool isDigit(char c) { return c >= '0' && c <= '9'; }
} // namespace

// One linear pass that steps over comments, strings and whole words, and measures the words that
// begin with a digit or with '-' and a digit. The digits in i32 do not count, as that word begins
// with a letter. The sign is part of the length: 400 characters pass, 401 do not.
const char* findOverlongNumber(llvm::StringRef text)
{
    for (size_t i = 0, n = text.size(); i < n;) {
        const char c = text[i];
        if (c == ';') { // comment to end of line
            while (i < n && text[i] != '\n') ++i;
        } else if (c == '"') {
            for (++i; i < n && text[i] != '"'; ++i) {
            }
            ++i;
        } else if (inWord(c)) {
            const size_t start = i;
            while (i < n && inWord(text[i])) ++i;
            const bool number =
                isDigit(c) || (c == '-' && start + 1 < n && isDigit(text[start + 1]));
            if (number && i - start > kMaxNumberLength) return text.data() + start;
        } else {
            ++i;
        }
    }
    return nullptr;
}

namespace {
// Far above kMaxTextWork and kMaxGlobalBytes (2^40 against 60000 and 2^28), so a saturated figure
// breaks either limit, yet low enough that two of them add up without overflowing 64 bits.
constexpr uint64_t kSaturated = uint64_t(1) << 40;

// Dividing tests for overflow before anything is multiplied: with a = 2^30, a b above 2^10 gives
// kSaturated at once. A zero a has to be caught first, as it is the divisor.
uint64_t saturatingMul(uint64_t a, uint64_t b)
{
    return (a && b > kSaturated / a) ? kSaturated : std::min(a * b, kSaturated);
}

// What a value of a type weighs in code generation, against a 64-bit scalar:
// wide integers expand into work that grows with about the cube of their
// width, vectors and aggregates into work per lane and element.
class ValueWeights {
public:
    // Results are kept per type, so a type shared by many instructions is worked out once. The
    // loop takes a type twice: first to push its parts, then, when those are weighed, to weigh the
    // type itself, which is why weigh() can read its parts from 'known'. Without recursion, deep
    // nesting does not use up the call stack.
    uint64_t of(llvm::Type* root)
    {
        if (auto it = known.find(root); it != known.end()) return it->second;
        // Post-order over an explicit stack; a type met again while its
        // own weight is pending is recursive and weighs everything.
        llvm::SmallVector<std::pair<llvm::Type*, bool>, 16> stack{{root, false}};
        // Marks the types being expanded, the ancestors of the one at hand. A type shared by two
        // members is not mistaken for recursion, because its first visit has put it in 'known'
        // before the second is popped.
        llvm::DenseMap<llvm::Type*, bool> pending;
        while (!stack.empty()) {
            auto [type, expanded] = stack.pop_back_val();
            if (known.count(type)) continue;
            if (!expanded) {
                if (pending.count(type)) {
                    known[type] = kSaturated;
                    continue;
                }
                pending[type] = true;
                stack.push_back({type, true});
                for (llvm::Type* inner : type->subtypes())
                    if (!known.count(inner)) stack.push_back({inner, false});
                continue;
            }
            pending.erase(type);
            known[type] = weigh(type);
        }
        return known[root];
    }

private:
    // i32 and i64 weigh 1; i128 fills 2 words and weighs 8, i1024 fills 16 and weighs 4096. <16 x
    // float> weighs 16 / 8 = 2, <4 x float> is raised from 0 to 1, and [100 x i128] weighs 800.
    uint64_t weigh(llvm::Type* type)
    {
        if (auto* integer = llvm::dyn_cast<llvm::IntegerType>(type)) {
            const uint64_t words = (integer->getBitWidth() + 63) / 64;
            return saturatingMul(saturatingMul(words, words), words);
        }
        if (auto* vector = llvm::dyn_cast<llvm::VectorType>(type))
            return std::max<uint64_t>(
                1, saturatingMul(vector->getElementCount().getKnownMinValue(),
                                 known[vector->getElementType()]) / 8);
        if (auto* array = llvm::dyn_cast<llvm::ArrayType>(type))
            return std::max<uint64_t>(
                1, saturatingMul(array->getNumElements(), known[array->getElementType()]));
        if (auto* structure = llvm::dyn_cast<llvm::StructType>(type)) {
            uint64_t sum = 0;
            for (llvm::Type* element : structure->elements())
                sum = std::min(sum + known[element], kSaturated);
            return std::max<uint64_t>(1, sum);
        }
        return 1; // scalars, pointers, functions (only called), labels
    }

    llvm::DenseMap<llvm::Type*, uint64_t> known;
};

bool oversized(llvm::Type* type)
{
    if (auto* vector = llvm::dyn_cast<llvm::VectorType>(type))
        return vector->getElementCount().getKnownMinValue() > kMaxVectorLanes;
    return type->isIntegerTy() && type->getIntegerBitWidth() > kMaxIntegerBits;
}

std::string show(const llvm::Type* type)
{
    std::string s;
    llvm::raw_string_ostream os(s);
    type->print(os, false, true); // named structs by name only
    return s;
}

uint64_t sizeOf(llvm::Type* type, const llvm::DataLayout& layout)
{
    // Without a visited set isSized recurses for ever through a struct that
    // holds itself ({ ptr, %rec } in %rec).
    llvm::SmallPtrSet<llvm::Type*, 8> visited;
    return type->isSized(&visited) ? layout.getTypeAllocSize(type).getKnownMinValue() : 0;
}

// What a definition allocates besides its code: a variable's storage, a
// function's prefix and prologue data and patchable nops, and alignment.
uint64_t bytesOf(const llvm::GlobalObject& object, const llvm::DataLayout& layout)
{
    uint64_t bytes = object.getAlign() ? object.getAlign()->value() : 0;
    // A [1000 x float] aligned to 16 counts 16 + 4000 = 4016 bytes.
    if (const auto* variable = llvm::dyn_cast<llvm::GlobalVariable>(&object))
        return bytes + sizeOf(variable->getValueType(), layout);
    const auto* function = llvm::cast<llvm::Function>(&object);
    if (function->hasPrefixData()) bytes += sizeOf(function->getPrefixData()->getType(), layout);
    if (function->hasPrologueData())
        bytes += sizeOf(function->getPrologueData()->getType(), layout);
    for (const char* nops : {"patchable-function-entry", "patchable-function-prefix"}) {
        uint64_t count = 0;
        // getAsInteger returns true on failure, so an attribute that is absent or not a decimal
        // number adds nothing.
        if (!function->getFnAttribute(nops).getValueAsString().getAsInteger(10, count))
            bytes = std::min(bytes + count, kSaturated);
    }
    return bytes;
}

// llvm.frameaddress and llvm.returnaddress unroll one load per frame.
uint64_t framesWalked(const llvm::Instruction& instruction)
{
    const auto* call = llvm::dyn_cast<llvm::IntrinsicInst>(&instruction);
    if (!call || (call->getIntrinsicID() != llvm::Intrinsic::frameaddress &&
                  call->getIntrinsicID() != llvm::Intrinsic::returnaddress))
        return 0;
    const auto* depth = llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(0));
    // Depth 0 is the function's own frame and adds nothing; a depth of 5000 adds 5000 units to the
    // text's work.
    return depth ? std::min<uint64_t>(depth->getZExtValue(), kSaturated) : 0;
}
} // namespace

std::optional<RuleBreak> checkSizes(const llvm::Module& fresh, const TextNames& names)
{
    const llvm::DataLayout& layout = fresh.getDataLayout();
    auto tooMany = [&](llvm::StringRef name, const std::string& what) {
        return RuleBreak{names.siteOf(name), what};
    };

    if (fresh.alias_size() + fresh.ifunc_size() > kMaxAliases)
        return tooMany(fresh.alias_empty() ? "" : fresh.aliases().begin()->getName(),
                       "the text defines " + std::to_string(fresh.alias_size() + fresh.ifunc_size()) +
                           " aliases and ifuncs; at most " + std::to_string(kMaxAliases) +
                           " are allowed");

    SelfContainment cycles;
    for (const llvm::GlobalValue& value : fresh.global_values()) {
        // A function is judged by the return and parameter types of its signature, a variable by
        // the type of its contents, since as a value it is just a pointer. This loop must stay
        // ahead of the storage loop, which asks for the size of the variables' types.
        llvm::SmallVector<llvm::Type*, 8> types{value.getValueType()};
        if (auto* signature = llvm::dyn_cast<llvm::FunctionType>(value.getValueType()))
            types.assign(signature->subtype_begin(), signature->subtype_end());
        for (llvm::Type* type : types)
            if (cycles.holdsItself(type))
                return tooMany(value.getName(), "'@" + value.getName().str() + "' has the type '" +
                                                    show(type) +
                                                    "', which holds itself and so has no size");
    }

    uint64_t storage = 0;
    for (const llvm::GlobalObject& object : fresh.global_objects()) {
        const std::string quoted = "'@" + object.getName().str() + "'";
        if (object.getAlign() && object.getAlign()->value() > kMaxGlobalAlignment)
            return tooMany(object.getName(),
                           quoted + " asks for an alignment of " +
                               std::to_string(object.getAlign()->value()) + " bytes; at most " +
                               std::to_string(kMaxGlobalAlignment) + " are allowed");
        // The alignment limit above holds for declarations too, but a declaration allocates
        // nothing here and so is left out of the total.
        if (object.isDeclaration()) continue;
        storage = std::min(storage + bytesOf(object, layout), kSaturated);
        if (storage > kMaxGlobalBytes)
            return tooMany(object.getName(),
                           "the text's globals and function padding need more than " +
                               std::to_string(kMaxGlobalBytes >> 20) + " MiB, counted up to " +
                               quoted);
    }

    size_t functions = 0;
    uint64_t work = 0;
    ValueWeights weights;
    TypeSearch tooWide(oversized);
    for (const llvm::Function& function : fresh) {
        if (function.isDeclaration()) continue;
        if (++functions > kMaxFunctions)
            return tooMany(function.getName(), "the text defines more than " +
                                                   std::to_string(kMaxFunctions) +
                                                   " functions, counted up to '@" +
                                                   function.getName().str() + "'");
        for (const llvm::BasicBlock& block : function) {
            if (block.size() > kMaxBlockInstructions)
                return tooMany(function.getName(),
                               "a block of '@" + function.getName().str() + "' holds " +
                                   std::to_string(block.size()) + " instructions; at most " +
                                   std::to_string(kMaxBlockInstructions) + " are allowed");
            for (const llvm::Instruction& instruction : block) {
                uint64_t weight = 0;
                // Keeps the heaviest type among the instruction's result and operands: comparing
                // two i1024 values costs by the operands, though the result is an i1.
                auto weigh = [&](llvm::Type* type) -> std::optional<RuleBreak> {
                    if (tooWide.foundIn(type))
                        return tooMany(function.getName(),
                                       "'@" + function.getName().str() + "' computes with '" +
                                           show(type) + "', which holds a vector of more than " +
                                           std::to_string(kMaxVectorLanes) +
                                           " lanes or an integer of more than " +
                                           std::to_string(kMaxIntegerBits) + " bits");
                    weight = std::max(weight, weights.of(type));
                    return std::nullopt;
                };
                if (auto broken = weigh(instruction.getType())) return broken;
                for (const llvm::Value* operand : instruction.operands())
                    if (auto broken = weigh(operand->getType())) return broken;
                // An add of two i64 costs (1 + 2) * 1 = 3 units, one of two i1024 costs (1 + 2) *
                // 4096 = 12288, so the fifth such add brings the total to 61440 and breaks the
                // limit of 60000. Testing after each instruction keeps 'work' far from
                // overflowing.
                work += saturatingMul(1 + instruction.getNumOperands(), weight) +
                        framesWalked(instruction);
                if (work > kMaxTextWork)
                    return tooMany(function.getName(),
                                   "the text asks for too much code generation, counted up to '@" +
                                       function.getName().str() + "' (at most " +
                                       std::to_string(kMaxTextWork) +
                                       " operand units; wide integers and vectors weigh more)");
            }
        }
    }
    return std::nullopt;
}

} // namespace vorbel
