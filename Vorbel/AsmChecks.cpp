#include "AsmChecks.h"

#include <llvm/IR/InlineAsm.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Module.h>

#include <cctype>
#include <string>

namespace vorbel {

namespace {
struct RefusedDirective {
    const char* name;
    const char* why;
};

constexpr const char* kGrowing = "which may make the assembler grow without bound";
constexpr const char* kAssigning =
    "which assigns a symbol; LLVM's assembler ends the process on some assignments";

constexpr RefusedDirective kRefusedDirectives[] = {
    {".rept", kGrowing},     {".irp", kGrowing},      {".irpc", kGrowing},
    {".macro", kGrowing},    {".fill", kGrowing},     {".space", kGrowing},
    {".skip", kGrowing},     {".zero", kGrowing},     {".ds", kGrowing},
    {".incbin", kGrowing},   {".include", kGrowing},  {".org", kGrowing},
    {".align", kGrowing},    {".balign", kGrowing},   {".balignw", kGrowing},
    {".balignl", kGrowing},  {".p2align", kGrowing},  {".p2alignw", kGrowing},
    {".p2alignl", kGrowing}, {".comm", kGrowing},     {".lcomm", kGrowing},
    {".zerofill", kGrowing}, {".bss", kGrowing},      {".set", kAssigning},
    {".equ", kAssigning},    {".equiv", kAssigning},  {".eqv", kAssigning},
};
constexpr RefusedDirective kAssignment = {"=", kAssigning}; // `name = expression`

bool isWordChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

// The first refused directive in `assembly`, or null. Quoted strings are
// skipped; an `=` anywhere else is an assignment (x86 instructions have none).
const RefusedDirective* refusedDirectiveIn(llvm::StringRef assembly)
{
    for (size_t at = 0; at < assembly.size(); ++at) {
        const char c = assembly[at];
        if (c == '"') {
            for (++at; at < assembly.size() && assembly[at] != '"'; ++at)
                if (assembly[at] == '\\') ++at;
            continue;
        }
        if (c == '=') return &kAssignment;
        if (c != '.' || (at > 0 && isWordChar(assembly[at - 1]))) continue;
        size_t end = at + 1;
        while (end < assembly.size() && isWordChar(assembly[end])) ++end;
        const llvm::StringRef word = assembly.slice(at, end);
        for (const RefusedDirective& directive : kRefusedDirectives)
            if (word.equals_insensitive(directive.name)) return &directive;
    }
    return nullptr;
}
} // namespace

namespace {
bool numbered(llvm::StringRef name, llvm::StringRef prefix, unsigned below)
{
    unsigned number = 0;
    return name.consume_front(prefix) && !name.empty() && !name.getAsInteger(10, number) &&
           number < below;
}

bool isCopyableRegister(llvm::StringRef name)
{
    static const char* const kGeneral[] = {
        "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "rbp", "rsp", "eax", "ebx", "ecx", "edx", "esi",
        "edi", "ebp", "esp", "ax",  "bx",  "cx",  "dx",  "si",  "di",  "bp",  "sp",  "al",  "bl",
        "cl",  "dl",  "ah",  "bh",  "ch",  "dh",  "sil", "dil", "bpl", "spl", "st",
    };
    for (const char* known : kGeneral)
        if (name == known) return true;
    for (const char* suffix : {"", "d", "w", "b"}) // r8 to r15 and their parts
        for (unsigned r = 8; r < 16; ++r)
            if (name == "r" + std::to_string(r) + suffix) return true;
    if (name.starts_with("st(") && name.ends_with(")"))
        return numbered(name.drop_back(), "st(", 8);
    return numbered(name, "xmm", 32) || numbered(name, "ymm", 32) || numbered(name, "zmm", 32) ||
           numbered(name, "k", 8);
}

template <typename Visit>
std::optional<RuleBreak> forEachInlineAsm(const llvm::Module& fresh, Visit visit)
{
    for (const llvm::Function& function : fresh)
        for (const llvm::BasicBlock& block : function)
            for (const llvm::Instruction& instruction : block) {
                const auto* call = llvm::dyn_cast<llvm::CallBase>(&instruction);
                const auto* assembly =
                    call ? llvm::dyn_cast<llvm::InlineAsm>(call->getCalledOperand()) : nullptr;
                if (assembly)
                    if (auto broken = visit(function, *assembly, *call)) return broken;
            }
    return std::nullopt;
}
} // namespace

namespace {
// What a direct output may be given in: registers, or the condition codes.
bool isRegisterOutput(llvm::StringRef code)
{
    static const char* const kAllowed[] = {"r", "q", "Q", "R", "l", "a", "b", "c", "d",
                                           "S", "D", "x", "v", "t", "u", "k"};
    for (const char* allowed : kAllowed)
        if (code == allowed) return true;
    return code.starts_with("{") || code.starts_with("@cc");
}

std::optional<std::string> unsupportedOperand(const llvm::InlineAsm& assembly,
                                              const llvm::CallBase& call)
{
    if (llvm::Type* result = call.getType(); result->isArrayTy())
        return std::string("returns an array");
    else if (auto* parts = llvm::dyn_cast<llvm::StructType>(result))
        for (llvm::Type* part : parts->elements())
            if (part->isAggregateType()) return std::string("returns an aggregate in an output");
    unsigned argument = 0;
    for (const llvm::InlineAsm::ConstraintInfo& constraint : assembly.ParseConstraints()) {
        if (constraint.Type == llvm::InlineAsm::isClobber ||
            constraint.Type == llvm::InlineAsm::isLabel)
            continue;
        const bool takesArgument = constraint.Type == llvm::InlineAsm::isInput ||
                                   constraint.isIndirect;
        // The value the constraint deals in: behind the pointer when indirect.
        llvm::Type* type = nullptr;
        if (takesArgument && argument < call.arg_size())
            type = constraint.isIndirect ? call.getParamElementType(argument)
                                         : call.getArgOperand(argument)->getType();
        if (takesArgument) ++argument;
        for (const std::string& code : constraint.Codes) {
            llvm::StringRef name(code);
            if (name.consume_front("{") && name.consume_back("}") && !isCopyableRegister(name.lower()))
                return "passes a value in '{" + name.str() + "}', which code cannot be copied to or from";
            if (code == "y" || code == "Ym")
                return std::string("uses an MMX register ('y'), which is not supported");
            if (constraint.Type == llvm::InlineAsm::isOutput && code == "f")
                return std::string("has an output on the x87 stack ('f'); use 't' or 'u'");
            if (constraint.Type == llvm::InlineAsm::isOutput && !constraint.isIndirect &&
                !isRegisterOutput(code))
                return "has the output constraint '" + code +
                       "'; outputs go to registers (memory is '=*m')";
            if (!type) continue;
            if (!constraint.isIndirect && type->isAggregateType())
                return std::string("takes an aggregate by value");
            if (code == "A" && !type->isIntegerTy())
                return std::string("gives 'A' something other than an integer");
            if (code == "p" && !(type->isPointerTy() ||
                                 (type->isIntegerTy() && type->getIntegerBitWidth() <= 64)))
                return std::string("gives 'p' something other than an address");
        }
    }
    return std::nullopt;
}
} // namespace

std::optional<RuleBreak> checkAsmOperands(const llvm::Module& fresh, const TextNames& names)
{
    return forEachInlineAsm(fresh, [&](const llvm::Function& function, const llvm::InlineAsm& assembly,
                                       const llvm::CallBase& call) -> std::optional<RuleBreak> {
        std::optional<std::string> why = unsupportedOperand(assembly, call);
        if (!why) return std::nullopt;
        return RuleBreak{names.siteOf(function.getName()),
                         "inline asm in '@" + function.getName().str() + "' " + *why};
    });
}

std::optional<RuleBreak> checkAsmDirectives(const llvm::Module& fresh, const TextNames& names)
{
    if (const RefusedDirective* directive = refusedDirectiveIn(fresh.getModuleInlineAsm()))
        return RuleBreak{llvm::SMLoc(), std::string("module asm uses '") + directive->name +
                                            "', " + directive->why};
    return forEachInlineAsm(fresh, [&](const llvm::Function& function, const llvm::InlineAsm& assembly,
                                       const llvm::CallBase&) -> std::optional<RuleBreak> {
        const RefusedDirective* directive = refusedDirectiveIn(assembly.getAsmString());
        if (!directive) return std::nullopt;
        return RuleBreak{names.siteOf(function.getName()),
                         "inline asm in '@" + function.getName().str() + "' uses '" +
                             directive->name + "', " + directive->why};
    });
}

} // namespace vorbel
