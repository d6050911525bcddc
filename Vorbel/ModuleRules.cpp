/*
 * Decides whether a freshly parsed module may join what earlier texts built, and whether the JIT
 * can make code for it. The checks return the first RuleBreak they find, with a message and a
 * place in the text, or nullopt when the module passes. One group compares shared symbols and
 * named struct types with those of earlier texts, by shape and by how values are passed. Another
 * refuses constructs that code generation cannot handle, and a third holds '@my_dsp' to the
 * parameters its caller passes. recordNamedTypes and declareIn carry accepted types and symbols
 * over to later texts.
 */
#include "ModuleRules.h"

#include "CallingConventions.h"
#include "TypeWalk.h"

#include <llvm/AsmParser/SlotMapping.h>
#include <llvm/IR/Attributes.h>
#include <llvm/IR/DerivedTypes.h>
#include <llvm/IR/Function.h>
#include <llvm/IR/GCStrategy.h>
#include <llvm/IR/GlobalAlias.h>
#include <llvm/IR/GlobalVariable.h>
#include <llvm/IR/InstrTypes.h>
#include <llvm/IR/Instructions.h>
#include <llvm/IR/IntrinsicInst.h>
#include <llvm/IR/Module.h>
#include <llvm/IR/Operator.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/TargetParser/Triple.h>

namespace vorbel {
namespace {

// Renders a type in IR syntax for messages. A named struct is printed with its body, so the reader
// sees its fields and not just its name.
std::string show(const llvm::Type* type)
{
    std::string s;
    llvm::raw_string_ostream os(s);
    type->print(os);
    return s;
}

// Attributes that change where or how a value travels in a call.
constexpr llvm::Attribute::AttrKind kPassingKinds[] = {
    llvm::Attribute::ByVal,      llvm::Attribute::StructRet,   llvm::Attribute::InAlloca,
    llvm::Attribute::Preallocated, llvm::Attribute::InReg,     llvm::Attribute::ZExt,
    llvm::Attribute::SExt,       llvm::Attribute::Nest,        llvm::Attribute::SwiftSelf,
    llvm::Attribute::SwiftError, llvm::Attribute::SwiftAsync,
};

bool hasMemoryPassing(llvm::AttributeSet set)
{
    // With these attributes the pointer argument stands for memory that the call itself lays out
    // or fills, which is why passesAlike compares alignment for them.
    return set.hasAttribute(llvm::Attribute::ByVal) ||
           set.hasAttribute(llvm::Attribute::StructRet) ||
           set.hasAttribute(llvm::Attribute::InAlloca) ||
           set.hasAttribute(llvm::Attribute::Preallocated);
}

// byval(%struct.Big) of two texts names two copies of the type.
bool sameAttribute(llvm::Attribute a, llvm::Attribute b)
{
    // Attributes that carry a type are compared by kind and by the shape of that type. Others,
    // including ones absent on either side, fall through to plain equality, where two absent
    // attributes are equal.
    if (a.isValid() && b.isValid() && a.isTypeAttribute() && b.isTypeAttribute())
        return a.getKindAsEnum() == b.getKindAsEnum() &&
               sameShape(a.getValueAsType(), b.getValueAsType());
    return a == b;
}

bool passesAlike(llvm::AttributeSet a, llvm::AttributeSet b)
{
    // An attribute present on one side alone counts as a difference: 'zeroext i8' against plain
    // 'i8' fails, since caller and callee would disagree on who extends the value.
    for (auto kind : kPassingKinds)
        if (!sameAttribute(a.getAttribute(kind), b.getAttribute(kind))) return false;
    // Alignment matters only with a value that travels in memory.
    if ((hasMemoryPassing(a) || hasMemoryPassing(b)) && a.getAlignment() != b.getAlignment())
        return false;
    return true;
}

llvm::StructType* definedAs(const llvm::SlotMapping& slots, llvm::StringRef textName)
{
    // Looks the type up by the name written in the text, because LLVM may rename a struct whose
    // name is already taken in the context. Gives null for a name that is unknown or not a struct.
    return llvm::dyn_cast_or_null<llvm::StructType>(slots.NamedTypes.lookup(textName));
}

RuleBreak at(const TextNames& names, llvm::StringRef name, std::string message)
{
    return RuleBreak{names.siteOf(name), std::move(message)};
}

// An alias stands for what it aliases.
const llvm::GlobalValue& resolved(const llvm::GlobalValue& value)
{
    // When no single object lies behind the alias, the alias itself is returned, so callers must
    // still check what kind of value they got.
    if (const auto* alias = llvm::dyn_cast<llvm::GlobalAlias>(&value))
        if (const llvm::GlobalObject* object = alias->getAliaseeObject()) return *object;
    return value;
}

// Checks a name the text merely uses. Pointers are opaque, so a call carries its own function
// type, which can differ from the callee's without the parser objecting; each direct call is
// compared with the earlier function.
std::optional<RuleBreak> checkUse(const llvm::GlobalValue& value, const llvm::GlobalValue& earlier,
                                  const TextNames& names, ShapeComparer& shapes)
{
    const auto* fn = llvm::dyn_cast<llvm::Function>(&resolved(earlier));
    for (const llvm::User* user : value.users()) {
        const auto* call = llvm::dyn_cast<llvm::CallBase>(user);
        // Storing the address or passing it as an argument says nothing about its type, so uses
        // other than as the callee are skipped.
        if (!call || call->getCalledOperand() != &value) continue;
        if (!fn)
            return at(names, value.getName(),
                      "'@" + value.getName().str() +
                          "' is a global variable of an earlier text, not a function");
        // An earlier 'void (i32)' called here as 'void (i64)' stops at this point, with both types
        // in the message.
        if (!shapes.same(call->getFunctionType(), fn->getFunctionType()))
            return at(names, value.getName(),
                      "'@" + value.getName().str() + "' has type '" +
                          show(fn->getFunctionType()) + "' from an earlier text but is called as '" +
                          show(call->getFunctionType()) + "'");
    }
    return std::nullopt;
}

} // namespace

// Tells which symbols are matched by name between texts. Unnamed, private and internal values
// belong to one text, so two texts may reuse such a name freely.
bool isShared(const llvm::GlobalValue& value)
{
    if (!value.hasName() || value.hasLocalLinkage()) return false;
    if (value.getName().starts_with("llvm.")) return false; // LLVM's own, such as llvm.used
    if (const auto* fn = llvm::dyn_cast<llvm::Function>(&value)) return !fn->isIntrinsic();
    return true;
}

namespace {
// The attributes that change how a call passes or returns values; other
// attributes are each text's own hints.
bool attributesPassAlike(const llvm::Function& a, const llvm::Function& b)
{
    llvm::AttributeList la = a.getAttributes(), lb = b.getAttributes();
    if (!passesAlike(la.getRetAttrs(), lb.getRetAttrs())) return false;
    // Walks the parameters of `a` alone; the caller compares the function types first, so both
    // have the same number.
    for (unsigned i = 0; i < a.arg_size(); ++i)
        if (!passesAlike(la.getParamAttrs(i), lb.getParamAttrs(i))) return false;
    return true;
}
} // namespace

// Walks the shared symbols of the new text and stops at the first one that conflicts with the
// earlier module. Names the earlier module lacks, or holds only as local symbols, pass.
std::optional<RuleBreak> checkAgainstEarlierTexts(const llvm::Module& fresh,
                                                  const llvm::Module& earlier,
                                                  const TextNames& names,
                                                  const llvm::StringSet<>& predeclared)
{
    ShapeComparer shapes;
    for (const llvm::GlobalValue& value : fresh.global_values()) {
        if (!isShared(value)) continue;
        llvm::StringRef name = value.getName();
        const llvm::GlobalValue* before = earlier.getNamedValue(name);
        if (!before || !isShared(*before)) continue;
        const std::string quoted = "'@" + name.str() + "'";

        // For a name in `predeclared` only its calls are checked. Without the early continue, a
        // variable among them would reach the end of the loop and be refused as a redefinition.
        if (predeclared.contains(name)) {
            if (auto broken = checkUse(value, *before, names, shapes)) return broken;
            continue;
        }
        const auto* fn = llvm::dyn_cast<llvm::Function>(&value);
        // The earlier side is seen through its alias, so a text may declare as a function what an
        // earlier text defined as an alias of one.
        const auto* fnBefore = llvm::dyn_cast<llvm::Function>(&resolved(*before));
        if (fn && fnBefore) {
            // Two definitions conflict; two declarations, or one declaration and one definition in
            // either order, go on to the checks below.
            if (!fn->isDeclaration() && !fnBefore->isDeclaration())
                return at(names, name, "invalid redefinition of function " + quoted +
                                           ": an earlier text defined it");
            // The type is compared before the attributes, because attributesPassAlike pairs
            // parameters by index.
            if (!shapes.same(fn->getFunctionType(), fnBefore->getFunctionType()))
                return at(names, name,
                          "function " + quoted + " has type '" +
                              show(fnBefore->getFunctionType()) +
                              "' from an earlier text; this text gives it '" +
                              show(fn->getFunctionType()) + "'");
            // A call whose convention differs from the callee's is undefined behaviour in LLVM, so
            // a mismatch must stop here.
            if (fn->getCallingConv() != fnBefore->getCallingConv())
                return at(names, name,
                          "function " + quoted + " has the calling convention '" +
                              callingConventionName(fnBefore->getCallingConv()) +
                              "' from an earlier text; this text gives it '" +
                              callingConventionName(fn->getCallingConv()) + "'");
            if (!attributesPassAlike(*fn, *fnBefore))
                return at(names, name,
                          "function " + quoted +
                              " passes its arguments or result differently than in an earlier "
                              "text (byval, sret, inreg, zeroext, signext or the like)");
            continue;
        }
        // The new symbol is not seen through aliases: an alias in this text counts as a
        // redefinition even if it stands for a function.
        if (fnBefore)
            return at(names, name, "redefinition of " + quoted + ": an earlier text made it a function");
        // Covers what is left: a variable or alias over an earlier variable, and a function over
        // an earlier variable.
        return at(names, name, "redefinition of global " + quoted +
                                   ": an earlier text declared or defined it");
    }
    return std::nullopt;
}

std::optional<RuleBreak>
checkNamedTypes(const llvm::SlotMapping& slots, const TextNames& names,
                const llvm::StringMap<llvm::StructType*>& earlierTypes)
{
    ShapeComparer shapes;
    for (const std::string& typeName : names.typeNames) {
        auto known = earlierTypes.find(typeName);
        // A type name seen for the first time has nothing to clash with; recordNamedTypes adds it
        // later.
        if (known == earlierTypes.end()) continue;
        llvm::StructType* now = definedAs(slots, typeName);
        // `now` is null when the name yields no struct in this text, and then there is nothing to
        // compare.
        if (now && !shapes.same(now, known->second))
            return RuleBreak{names.typeSites.lookup(typeName),
                             "type '%" + typeName + "' was defined as '" + show(known->second) +
                                 "' by an earlier text"};
    }
    return std::nullopt;
}

void recordNamedTypes(const llvm::SlotMapping& slots, const TextNames& names,
                      llvm::StringMap<llvm::StructType*>& earlierTypes)
{
    // The first definition of a name is kept and later ones are ignored. No shapes are compared
    // here, so checkNamedTypes has to pass for the same text first.
    for (const std::string& typeName : names.typeNames)
        if (!earlierTypes.count(typeName))
            if (llvm::StructType* type = definedAs(slots, typeName))
                earlierTypes[typeName] = type;
}

namespace {

bool isScalableVector(llvm::Type* type) { return llvm::isa<llvm::ScalableVectorType>(type); }

// Whether `user` makes, takes or indexes a scalable vector, through constants.
bool usesScalable(const llvm::User& user, TypeSearch& isScalable)
{
    // This catches instructions that produce a scalable vector; the cases below find types that
    // the result does not show.
    if (isScalable.foundIn(user.getType())) return true;
    // A GEP yields a pointer, so the type it steps over is visible only here. GEPOperator matches
    // both the instruction and the constant expression.
    if (const auto* gep = llvm::dyn_cast<llvm::GEPOperator>(&user))
        if (isScalable.foundIn(gep->getSourceElementType())) return true;
    // The result of an alloca is a plain pointer too; the type it reserves room for must be asked
    // for separately.
    if (const auto* alloca = llvm::dyn_cast<llvm::AllocaInst>(&user))
        if (isScalable.foundIn(alloca->getAllocatedType())) return true;
    if (const auto* call = llvm::dyn_cast<llvm::CallBase>(&user))
        if (isScalable.foundIn(call->getFunctionType())) return true;
    // A store returns void, so a scalable value it writes shows up only among its operands.
    // Constant expressions nest but cannot form a cycle, so the recursion ends.
    for (const llvm::Value* operand : user.operands()) {
        if (isScalable.foundIn(operand->getType())) return true;
        if (const auto* constant = llvm::dyn_cast<llvm::ConstantExpr>(operand))
            if (usesScalable(*constant, isScalable)) return true;
    }
    return false;
}

bool hasScalableVectors(const llvm::Triple& triple)
{
    // Goes by architecture alone. On x86-64 this is false, so checkSupported searches each
    // function body for scalable types.
    return triple.isAArch64() || triple.isRISCV();
}

// Intrinsics that passes this JIT does not run must lower before codegen,
// that only other machines have, or that name registers by strings x86 mostly
// refuses; code generation aborts or crashes on them.
constexpr const char* kUnloweredIntrinsics[] = {
    "llvm.ssa.copy.",          "llvm.type.test",          "llvm.public.type.test",
    "llvm.type.checked.load",  "llvm.experimental.guard", "llvm.coro.",
    "llvm.matrix.",            "llvm.preserve.",          "llvm.ptrauth.",
    "llvm.icall.branch.funnel", "llvm.call.preallocated.", "llvm.stackguard",
    "llvm.sponentry",          "llvm.read_register.",     "llvm.read_volatile_register.",
    "llvm.write_register.",    "llvm.instrprof.",         "llvm.vp.",
    "llvm.experimental.vp.",
};

bool isUnlowered(const llvm::Function& function)
{
    // Matches by prefix because overloaded intrinsics carry type suffixes: 'llvm.vp.add.v4i32' is
    // caught by 'llvm.vp.'.
    if (!function.isIntrinsic()) return false;
    for (const char* prefix : kUnloweredIntrinsics)
        if (function.getName().starts_with(prefix)) return true;
    return false;
}

bool knownGC(llvm::StringRef name)
{
    // The registry holds the strategies linked into this process, so the answer depends on them
    // and not on a fixed list.
    for (const auto& strategy : llvm::GCRegistry::entries())
        if (strategy.getName() == name) return true;
    return false;
}

} // namespace

// Past thread_local, each refusal stands for texts LLVM verifies and then
// ends the process on while making code for them.
std::optional<RuleBreak> checkSupported(const llvm::Module& fresh, const TextNames& names)
{
    // Declarations are refused as well as definitions, since any access to such a variable would
    // need thread-local storage.
    for (const llvm::GlobalVariable& variable : fresh.globals())
        if (variable.isThreadLocal())
            return at(names, variable.getName(),
                      "'@" + variable.getName().str() +
                          "' is thread_local; this JIT has no thread-local storage");

    // The module's target triple must be set before this check; an empty triple names neither
    // architecture, and scalable vectors are then refused.
    const bool scalableOk = hasScalableVectors(llvm::Triple(fresh.getTargetTriple()));
    TypeSearch isScalable(isScalableVector);
    auto noScalable = [&](llvm::StringRef name) {
        return at(names, name,
                  "'@" + name.str() + "' uses scalable vectors, which this machine does not have");
    };
    for (const llvm::Function& function : fresh) {
        const std::string quoted = "'@" + function.getName().str() + "'";
        // Declarations are checked here too, as they have no body to search. The vscale intrinsic
        // is named separately because it returns a plain integer and its type shows nothing
        // scalable.
        if (!scalableOk && (isScalable.foundIn(function.getFunctionType()) ||
                            function.getIntrinsicID() == llvm::Intrinsic::vscale))
            return noScalable(function.getName());
        // An intrinsic that is declared but never used needs no code, so it passes.
        if (isUnlowered(function) && !function.use_empty())
            return at(names, function.getName(),
                      quoted + " is an intrinsic this JIT does not make code for");
        if (function.hasGC() && !knownGC(function.getGC()))
            return at(names, function.getName(),
                      quoted + " names the garbage collector '" + function.getGC() +
                          "', which LLVM does not have");
        // x86 divides by it.
        llvm::Attribute probeSize = function.getFnAttribute("stack-probe-size");
        // getAsInteger returns true on failure, and radix 0 accepts prefixes such as 0x. So '0'
        // and '0x0' are refused, while '4096' and text that is not a number pass this check.
        unsigned size = 0;
        if (probeSize.isValid() && !probeSize.getValueAsString().getAsInteger(0, size) && size == 0)
            return at(names, function.getName(), quoted + " has a stack-probe-size of 0");
        // Where scalable vectors exist, the search through the instructions has nothing to refuse.
        if (scalableOk) continue;
        for (const llvm::BasicBlock& block : function)
            for (const llvm::Instruction& instruction : block)
                if (usesScalable(instruction, isScalable)) return noScalable(function.getName());
    }
    return std::nullopt;
}

std::optional<RuleBreak> checkDspSignature(const llvm::Module& fresh, const TextNames& names)
{
    const llvm::GlobalValue* value = fresh.getNamedValue(kDspName);
    // A text without '@my_dsp' is fine here; it may just declare or define things for later texts.
    if (!value) return std::nullopt;
    auto fail = [&](std::string message) { return at(names, kDspName, std::move(message)); };
    const auto* fn = llvm::dyn_cast<llvm::Function>(value);
    // No alias is followed, so an alias named '@my_dsp' is refused even when it stands for a
    // function.
    if (!fn) return fail("'@my_dsp' must be a function");
    if (fn->hasAvailableExternallyLinkage())
        return fail("'@my_dsp' is available_externally: the text gives it no code of its own");
    if (fn->isVarArg()) return fail("'@my_dsp' must not take variable arguments");
    if (fn->getCallingConv() != llvm::CallingConv::C)
        return fail("'@my_dsp' must use the C calling convention, which the calc function uses");
    // Anything else comes back through memory the caller never provided, or
    // on the x87 stack, where the calc function leaves it.
    llvm::Type* result = fn->getReturnType();
    // So i64 and double pass, while i128, x86_fp80 and a struct are refused.
    if (!(result->isVoidTy() || result->isFloatTy() || result->isDoubleTy() ||
          result->isPointerTy() || (result->isIntegerTy() && result->getIntegerBitWidth() <= 64)))
        return fail("'@my_dsp' returns '" + show(result) +
                    "'; it must return void, an integer of up to 64 bits, float, double or ptr");
    if (fn->hasFnAttribute("no_callee_saved_registers"))
        return fail("'@my_dsp' has \"no_callee_saved_registers\"; the calc function relies on "
                    "the registers the C convention preserves");

    llvm::LLVMContext& c = fresh.getContext();
    // LLVM keeps one object per type in a context, so the parameter check below can compare
    // pointers. `ptr` is address space 0; a pointer to another space does not match.
    llvm::Type* i32 = llvm::Type::getInt32Ty(c);
    llvm::Type* i64 = llvm::Type::getInt64Ty(c);
    llvm::Type* ptr = llvm::PointerType::get(c, 0);
    struct Slot {
        llvm::Type* type;
        const char* meaning;
    };
    // Slots match by position, not by parameter name.
    const Slot contract[] = {{i32, "the block length"}, {ptr, "the input buffer"},
                             {ptr, "the output buffer"}, {i64, "sampleCount"},
                             {ptr, "memory"},           {i32, "memorySize"},
                             {ptr, "state"},            {i32, "stateSize"}};
    constexpr unsigned kContractSize = sizeof(contract) / sizeof(contract[0]);
    // Fewer parameters are allowed: a function with three takes the block length, the input and
    // the output, and the remaining arguments go unread.
    if (fn->arg_size() > kContractSize)
        return fail("'@my_dsp' takes " + std::to_string(fn->arg_size()) +
                    " parameters; the calc function passes 8");
    llvm::AttributeList attributes = fn->getAttributes();
    for (unsigned i = 0; i < fn->arg_size(); ++i) {
        const std::string which = "parameter " + std::to_string(i + 1) + " of '@my_dsp'";
        // The index is zero-based and the message counts from one: an i32 at index 3 is reported
        // as parameter 4, where sampleCount is passed as 'i64'.
        if (fn->getArg(i)->getType() != contract[i].type)
            return fail(which + " is '" + show(fn->getArg(i)->getType()) +
                        "' but the calc function passes " + contract[i].meaning + " as '" +
                        show(contract[i].type) + "'");
        llvm::AttributeSet set = attributes.getParamAttrs(i);
        // The contract's 32-bit integers need no extension on this machine.
        for (auto kind : kPassingKinds)
            if (kind != llvm::Attribute::ZExt && kind != llvm::Attribute::SExt &&
                set.hasAttribute(kind))
                return fail(which + " has '" + llvm::Attribute::getNameFromAttrKind(kind).str() +
                            "', which changes how the calc function's argument arrives");
    }
    return std::nullopt;
}

// Adds a declaration of `value`, without body or initialiser, to `into`. The type objects are
// reused, so both modules must share one context. The name must still be free in `into`, or LLVM
// renames the new symbol and it no longer links to the original.
void declareIn(llvm::Module& into, const llvm::GlobalValue& value)
{
    // A declaration may only be external or extern_weak. Weak is kept because such a symbol may
    // resolve to null; the linkages of definitions, such as linkonce_odr, become external.
    auto linkage = value.hasExternalWeakLinkage() ? llvm::GlobalValue::ExternalWeakLinkage
                                                  : llvm::GlobalValue::ExternalLinkage;
    if (const auto* function = llvm::dyn_cast<llvm::Function>(&value)) {
        llvm::Function* declared = llvm::Function::Create(
            function->getFunctionType(), linkage, function->getAddressSpace(), value.getName(),
            &into);
        // Calls are lowered from these attributes and this convention, so a declaration without
        // them could make callers pass arguments differently than the definition expects.
        declared->setAttributes(function->getAttributes());
        declared->setCallingConv(function->getCallingConv());
    } else if (auto* functionType = llvm::dyn_cast<llvm::FunctionType>(value.getValueType())) {
        // Reached by values that are not functions but have a function type, such as an alias of
        // one. This declaration gets no attributes and keeps the default C convention.
        llvm::Function::Create(functionType, linkage, value.getAddressSpace(), value.getName(),
                               &into);
    } else {
        // Null for an alias of a variable, which is then declared as not constant, so loads
        // through it are not assumed to be unchanging.
        const auto* variable = llvm::dyn_cast<llvm::GlobalVariable>(&value);
        // The constructor inserts the variable into the module, which owns it from then on. The
        // null initialiser is what makes it a declaration.
        new llvm::GlobalVariable(into, value.getValueType(), variable && variable->isConstant(),
                                 linkage, nullptr, value.getName(), nullptr,
                                 value.getThreadLocalMode(), value.getAddressSpace());
    }
}

} // namespace vorbel
