/*
 * Refuses parsed LLVM modules that ask for code this machine cannot run or LLVM cannot generate
 * for it. The four checks are independent and can run in any order: each walks the module's
 * functions and returns the first rule broken, placed in the text through TextNames, or nullopt
 * when the module passes. The two feature checks compare against a FeatureSet from the caller, and
 * hostFeatures() supplies the one of this CPU. The other two look at types, calls and argument
 * uses alone.
 */
#include "TargetChecks.h"

#include <llvm/ADT/SmallVector.h>
#include <llvm/ADT/StringExtras.h>
#include <llvm/IR/Constants.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instruction.h>
#include <llvm/IR/Module.h>
#include <llvm/TargetParser/Host.h>

#include <algorithm>
#include <cstring>

namespace vorbel {

// The CPU is queried on the first call, which the static local makes thread-safe; later calls
// return the same map.
const FeatureSet& hostFeatures()
{
    static const FeatureSet features = [] {
        FeatureSet found = llvm::sys::getHostCPUFeatures();
        found["x87"] = true; // every x86-64 has it; LLVM does not report it
        return found;
    }();
    return features;
}

namespace {
bool has(const FeatureSet& host, llvm::StringRef feature)
{
    auto it = host.find(feature);
    return it != host.end() && it->second;
}

// A row's list must be complete in itself, because the longest matching prefix replaces the
// shorter ones instead of adding to them: for llvm.x86.pclmulqdq.256 the list is vpclmulqdq and
// avx, and the pclmul of the shorter row is not looked at.
struct Family {
    // A trailing dot keeps llvm.x86.sse. from matching the sse2 names, while a prefix without one
    // also takes in longer names, as llvm.x86.xsave does with llvm.x86.xsave64.
    const char* prefix;
    const char* features; // all needed, comma-separated; empty: none
};

// The x86 intrinsics a text may use, by name prefix; the longest prefix
// that matches decides. Anything else of llvm.x86.* is refused.
constexpr Family kX86Families[] = {
    {"llvm.x86.sse.", "sse"},
    {"llvm.x86.sse2.", "sse2"},
    {"llvm.x86.sse3.", "sse3"},
    {"llvm.x86.ssse3.", "ssse3"},
    {"llvm.x86.sse41.", "sse4.1"},
    {"llvm.x86.sse42.", "sse4.2"},
    {"llvm.x86.sse42.crc32.", "crc32"},
    {"llvm.x86.sse4a.", "sse4a"},
    {"llvm.x86.avx.", "avx"},
    {"llvm.x86.avx2.", "avx2"},
    {"llvm.x86.avx2.vpdpb", "avxvnniint8"},
    {"llvm.x86.avx2.vpdpw", "avxvnniint16"},
    {"llvm.x86.avx512.",
     "avx512f,avx512bw,avx512dq,avx512vl,avx512cd,avx512vnni,avx512vbmi,avx512vbmi2,avx512ifma,"
     "avx512bitalg,avx512vpopcntdq,evex512"},
    {"llvm.x86.avx512.vp2intersect.", "avx512vp2intersect"},
    {"llvm.x86.fma.", "fma"},
    {"llvm.x86.fma4.", "fma4"},
    {"llvm.x86.xop.", "xop"},
    {"llvm.x86.tbm.", "tbm"},
    {"llvm.x86.aesni.", "aes"},
    {"llvm.x86.pclmulqdq", "pclmul"},
    {"llvm.x86.pclmulqdq.256", "vpclmulqdq,avx"},
    {"llvm.x86.pclmulqdq.512", "vpclmulqdq,avx512f,evex512"},
    {"llvm.x86.sha1", "sha"},
    {"llvm.x86.sha256", "sha"},
    {"llvm.x86.rdrand.", "rdrnd"},
    {"llvm.x86.rdseed.", "rdseed"},
    {"llvm.x86.bmi.bextr.", "bmi"},
    {"llvm.x86.bmi.bzhi.", "bmi2"},
    {"llvm.x86.bmi.pdep.", "bmi2"},
    {"llvm.x86.bmi.pext.", "bmi2"},
    {"llvm.x86.vgf2p8", "gfni,avx512bw,avx512vl,evex512"},
    {"llvm.x86.vcvtph2ps.", "f16c"},
    {"llvm.x86.vcvtps2ph.", "f16c"},
    {"llvm.x86.rdtsc", ""},
    {"llvm.x86.rdtscp", ""},
    {"llvm.x86.rdpmc", ""},
    {"llvm.x86.rdpid", "rdpid"},
    {"llvm.x86.addcarry.", ""},
    {"llvm.x86.subborrow.", ""},
    {"llvm.x86.flags.read.u64", ""},
    {"llvm.x86.flags.write.u64", ""},
    {"llvm.x86.clflushopt", "clflushopt"},
    {"llvm.x86.clwb", "clwb"},
    {"llvm.x86.xsave", "xsave"},
    {"llvm.x86.xrstor", "xsave"},
    {"llvm.x86.xsaveopt", "xsaveopt"},
    {"llvm.x86.xsavec", "xsavec"},
    {"llvm.x86.xsaves", "xsaves"},
    {"llvm.x86.xrstors", "xsaves"},
    {"llvm.x86.fxsave", "fxsr"},
    {"llvm.x86.fxrstor", "fxsr"},
    {"llvm.x86.rdfsbase.", "fsgsbase"},
    {"llvm.x86.rdgsbase.", "fsgsbase"},
    {"llvm.x86.wrfsbase.", "fsgsbase"},
    {"llvm.x86.wrgsbase.", "fsgsbase"},
    {"llvm.x86.rdpkru", "pku"},
    {"llvm.x86.wrpkru", "pku"},
};

// Scans the whole table, so the order of rows does not matter. For llvm.x86.sse42.crc32.32.8 both
// the sse42 and the sse42.crc32 rows match and the longer one wins, leaving crc32 as the feature
// needed. Null means that no row matches, which checkTargetIntrinsics turns into a refusal.
const Family* familyOf(llvm::StringRef name)
{
    const Family* best = nullptr;
    for (const Family& family : kX86Families)
        if (name.starts_with(family.prefix) &&
            (!best || std::strlen(family.prefix) > std::strlen(best->prefix)))
            best = &family;
    return best;
}

// Returns the first feature in list order that the host lacks: with avx512f but no avx512bw, the
// avx512 row gives avx512bw. A row without features splits into nothing, so its intrinsics pass on
// any host.
std::string missingFeature(llvm::StringRef features, const FeatureSet& host)
{
    llvm::SmallVector<llvm::StringRef, 16> needed;
    features.split(needed, ',', -1, false);
    for (llvm::StringRef feature : needed)
        if (!has(host, feature)) return feature.str();
    return "";
}
} // namespace

// Takes each function's list apart, declarations included, and holds the entries against the
// host's map. With avx2 reported as true and sse4a as false, '+avx2,-sse4a' passes, '-avx2' is
// refused because the machine has it and '+sse4a' because it lacks it.
std::optional<RuleBreak> checkTargetFeatures(const llvm::Module& fresh, const TextNames& names,
                                             const FeatureSet& host)
{
    for (const llvm::Function& function : fresh) {
        llvm::Attribute attribute = function.getFnAttribute("target-features");
        if (!attribute.isValid()) continue;
        llvm::SmallVector<llvm::StringRef, 32> features;
        attribute.getValueAsString().split(features, ',', -1, false);
        for (llvm::StringRef feature : features) {
            feature = feature.trim();
            const bool wanted = feature.consume_front("+");
            if (!wanted && !feature.consume_front("-"))
                return RuleBreak{names.siteOf(function.getName()),
                                 "'@" + function.getName().str() + "' has the target feature '" +
                                     feature.str() + "' without '+' or '-'"};
            // Switching off is only allowed for what the host lacks anyway:
            // features it does not report are LLVM's own modes (64bit-mode).
            auto known = host.find(feature);
            // The test for a missing entry has to come first, because the end iterator must not be
            // dereferenced; the message below keeps the same order.
            if (known == host.end() || known->second != wanted)
                return RuleBreak{names.siteOf(function.getName()),
                                 "'@" + function.getName().str() + "' asks for '" +
                                     (wanted ? "+" : "-") + feature.str() + "', but this machine " +
                                     (known == host.end() ? "has no such feature"
                                      : wanted            ? "lacks it"
                                                          : "has it") +
                                     "; code is made for this machine's features only"};
        }
    }
    return std::nullopt;
}

// Works from the module's function list, where an intrinsic appears as a declaration, so one that
// is declared but not called is refused too. The prefix is tested besides LLVM's own
// classification because isIntrinsic() is true for any name that begins with 'llvm.', even one
// LLVM does not know.
std::optional<RuleBreak> checkTargetIntrinsics(const llvm::Module& fresh, const TextNames& names,
                                               const FeatureSet& host)
{
    for (const llvm::Function& function : fresh) {
        if (!function.isIntrinsic()) continue;
        auto refuse = [&](const std::string& why) {
            return RuleBreak{names.siteOf(function.getName()),
                             "'@" + function.getName().str() + "'" + why};
        };
        const llvm::StringRef name = function.getName();
        if (function.isTargetIntrinsic() && !name.starts_with("llvm.x86."))
            return refuse(" is an intrinsic of another machine");
        if (!name.starts_with("llvm.x86.")) continue;
        const Family* family = familyOf(name);
        if (!family) return refuse(" is an x86 intrinsic this JIT does not make code for");
        std::string missing = missingFeature(family->features, host);
        if (!missing.empty())
            return refuse(" needs the CPU feature '" + missing + "', which this machine lacks");
    }
    return std::nullopt;
}

namespace {
constexpr unsigned kWidestLibraryInteger = 128;

// Takes the lane type of vectors, so <4 x i256> counts as 256; a signature without integers gives
// 0. The i32 scale of a fixed-point division is a parameter too, so an i16 division comes out as
// 32.
unsigned widestInteger(const llvm::FunctionType* type)
{
    unsigned widest = 0;
    auto note = [&](const llvm::Type* t) {
        if (t->getScalarType()->isIntegerTy())
            widest = std::max(widest, t->getScalarType()->getIntegerBitWidth());
    };
    note(type->getReturnType());
    for (const llvm::Type* param : type->params()) note(param);
    return widest;
}

bool isWideConversion(llvm::Intrinsic::ID id)
{
    switch (id) {
    case llvm::Intrinsic::fptosi_sat:
    case llvm::Intrinsic::fptoui_sat:
    case llvm::Intrinsic::experimental_constrained_fptosi:
    case llvm::Intrinsic::experimental_constrained_fptoui:
    case llvm::Intrinsic::experimental_constrained_sitofp:
    case llvm::Intrinsic::experimental_constrained_uitofp:
        return true;
    default:
        return false;
    }
}

bool isFixedPointDivision(llvm::Intrinsic::ID id)
{
    return id == llvm::Intrinsic::sdiv_fix || id == llvm::Intrinsic::udiv_fix ||
           id == llvm::Intrinsic::sdiv_fix_sat || id == llvm::Intrinsic::udiv_fix_sat;
}

// Recognises both forms of the truncation, the plain instruction and the constrained intrinsic,
// whose first operand is likewise the value to convert. Vectors are judged by their lanes, and an
// instruction without operands, such as 'ret void', is never a match.
bool truncatesToBfloat(const llvm::Instruction& instruction)
{
    const llvm::Type* from = instruction.getNumOperands() ? instruction.getOperand(0)->getType() : nullptr;
    const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
    const bool truncation = instruction.getOpcode() == llvm::Instruction::FPTrunc ||
                            (call && call->getIntrinsicID() ==
                                         llvm::Intrinsic::experimental_constrained_fptrunc);
    if (!truncation || !from || !instruction.getType()->getScalarType()->isBFloatTy()) return false;
    return from->getScalarType()->isFP128Ty() || from->getScalarType()->isX86_FP80Ty();
}
} // namespace

// Two kinds of search share this loop: truncations are found by walking the bodies, the other
// cases through the signature of the intrinsic's own declaration. An ordinary function has the ID
// not_intrinsic and so passes both ID tests.
std::optional<RuleBreak> checkMissingLibraryCalls(const llvm::Module& fresh, const TextNames& names)
{
    for (const llvm::Function& function : fresh) {
        for (const llvm::BasicBlock& block : function)
            for (const llvm::Instruction& instruction : block)
                if (truncatesToBfloat(instruction))
                    return RuleBreak{names.siteOf(function.getName()),
                                     "'@" + function.getName().str() +
                                         "' truncates fp128 or x86_fp80 to bfloat, which this "
                                         "machine has no library call for"};
        const llvm::Intrinsic::ID id = function.getIntrinsicID();
        const unsigned width = widestInteger(function.getFunctionType());
        const std::string quoted = "'@" + function.getName().str() + "'";
        if (isWideConversion(id) && width > kWidestLibraryInteger)
            return RuleBreak{names.siteOf(function.getName()),
                             quoted + " converts an integer of more than 128 bits, which this "
                                      "machine has no library call for"};
        if (!isFixedPointDivision(id)) continue;
        // The scale is an argument, so it has to be read at each call. An i96 division with scale
        // 32 makes 128 and passes, with scale 33 it makes 129 and is refused; a use that shows no
        // constant scale is refused as well.
        for (const llvm::User* user : function.users()) {
            const auto* call = llvm::dyn_cast<llvm::CallBase>(user);
            const auto* scale =
                call ? llvm::dyn_cast<llvm::ConstantInt>(call->getArgOperand(2)) : nullptr;
            if (!scale || width + scale->getZExtValue() > kWidestLibraryInteger)
                return RuleBreak{names.siteOf(function.getName()),
                                 quoted + " divides more than 128 bits of width and scale, "
                                          "which this machine has no library call for"};
        }
    }
    return std::nullopt;
}

// Only a definition has a body that could use its arguments. Parameters that are merely declared
// are allowed, since use_empty() is then true.
std::optional<RuleBreak> checkNakedFunctions(const llvm::Module& fresh, const TextNames& names)
{
    for (const llvm::Function& function : fresh) {
        if (function.isDeclaration() || !function.hasFnAttribute(llvm::Attribute::Naked)) continue;
        for (const llvm::Argument& argument : function.args())
            if (!argument.use_empty())
                return RuleBreak{names.siteOf(function.getName()),
                                 "the naked function '@" + function.getName().str() +
                                     "' uses its arguments, which only its own asm can reach"};
    }
    return std::nullopt;
}

} // namespace vorbel
