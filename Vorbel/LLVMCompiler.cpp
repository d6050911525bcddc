#include "LLVMCompiler.h"

#include "AsmChecks.h"
#include "CallingConventions.h"
#include "FitToJit.h"
#include "JitLimits.h"
#include "ModuleRules.h"
#include "ElfSections.h"
#include "TextError.h"
#include "TargetChecks.h"
#include "TextLimits.h"
#include "TextScan.h"

#include <llvm/AsmParser/Parser.h>
#include <llvm/AsmParser/SlotMapping.h>
#include <llvm/ExecutionEngine/Orc/Core.h>
#include <llvm/ExecutionEngine/Orc/EPCEHFrameRegistrar.h>
#include <llvm/ExecutionEngine/Orc/ObjectLinkingLayer.h>
#include <llvm/ExecutionEngine/Orc/JITTargetMachineBuilder.h>
#include <llvm/IR/DebugInfo.h>
#include <llvm/IR/DiagnosticInfo.h>
#include <llvm/IR/DiagnosticPrinter.h>
#include <llvm/IR/Metadata.h>
#include <llvm/IR/Verifier.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/MemoryBuffer.h>
#include <llvm/Support/TargetSelect.h>
#include <llvm/Support/thread.h>
#include <llvm/Support/raw_ostream.h>
#include <llvm/TargetParser/Triple.h>
#include <llvm/Transforms/Utils/Cloning.h>

#include <atomic>
#include <cstdio>

using namespace vorbel;

namespace {
std::atomic<bool> tailCallsGuaranteed{false};

// A check of a parsed text; the first that finds a break decides.
using TextCheck = std::optional<RuleBreak> (*)(const llvm::Module&, const TextNames&);

std::optional<RuleBreak> firstBreak(const llvm::Module& fresh, const TextNames& names,
                                    std::initializer_list<TextCheck> checks)
{
    for (TextCheck check : checks)
        if (auto broken = check(fresh, names)) return broken;
    return std::nullopt;
}

std::optional<RuleBreak> checkTargetFeaturesOfHost(const llvm::Module& fresh,
                                                   const TextNames& names)
{
    return checkTargetFeatures(fresh, names, hostFeatures());
}

std::optional<RuleBreak> checkTargetIntrinsicsOfHost(const llvm::Module& fresh,
                                                     const TextNames& names)
{
    return checkTargetIntrinsics(fresh, names, hostFeatures());
}

std::string trimmed(std::string s)
{
    while (!s.empty() && (s.back() == '\n' || s.back() == ' ')) s.pop_back();
    return s;
}
} // namespace

void setTailCallOptimization(bool on) { tailCallsGuaranteed = on; }
bool tailCallOptimization() { return tailCallsGuaranteed; }

llvm::Expected<llvm::orc::JITTargetMachineBuilder> LLVMCompiler::machineForTexts()
{
    auto machine = llvm::orc::JITTargetMachineBuilder::detectHost();
    if (!machine) return machine.takeError();
    machine->getOptions().GuaranteedTailCallOpt = tailCallOptimization();
    // Loops start on a cache line: otherwise a loop's speed depends on where
    // the JIT happens to place it.
    machine->getOptions().LoopAlignment = 64;
    return machine;
}

llvm::Expected<std::unique_ptr<llvm::orc::LLJIT>>
LLVMCompiler::createEngine(MachineVerification* verification, PackedJitMemory& memory)
{
    // Without it inline asm in a text ends the process inside LLVM.
    llvm::InitializeNativeTargetAsmParser();
    auto machine = machineForTexts();
    if (!machine) return machine.takeError();
    // What LLJIT sets itself for its own JITLink layer, which ours replaces.
    machine->setCodeModel(llvm::CodeModel::Small);
    machine->setRelocationModel(llvm::Reloc::PIC_);
    // The builder links the process's own symbols in, so texts reach libm
    // and friends by declaring them.
    llvm::orc::LLJITBuilder builder;
    builder.setJITTargetMachineBuilder(std::move(*machine));
    builder.setObjectLinkingLayerCreator(
        [&memory](llvm::orc::ExecutionSession& session, const llvm::Triple&)
            -> llvm::Expected<std::unique_ptr<llvm::orc::ObjectLayer>> {
            auto layer = std::make_unique<llvm::orc::ObjectLinkingLayer>(session, memory);
            auto frames = llvm::orc::EPCEHFrameRegistrar::Create(session);
            if (!frames) return frames.takeError();
            layer->addPlugin(std::make_unique<llvm::orc::EHFrameRegistrationPlugin>(
                session, std::move(*frames)));
            return layer;
        });
    if (verification) builder.setCompileFunctionCreator(verification->compileFunctionCreator());
    return builder.create();
}

LLVMCompiler::LLVMCompiler()
    : context(std::make_unique<llvm::LLVMContext>()),
      module(std::make_unique<llvm::Module>("JIT", *context.getContext()))
{
    context.getContext()->setDiagnosticHandlerCallBack(&LLVMCompiler::noteContextDiagnostic, this);
    std::string verifierReport = machineVerifierReportFile();
    if (!verifierReport.empty())
        verification = std::make_unique<MachineVerification>(std::move(verifierReport));
    jitMemory = std::make_unique<PackedJitMemory>();
    auto built = createEngine(verification.get(), *jitMemory);
    if (!built) {
        engineError = llvm::toString(built.takeError());
        return;
    }
    engine = std::move(*built);
    engine->getExecutionSession().setErrorReporter(
        [this](llvm::Error error) { noteSessionError(std::move(error)); });
    module->setTargetTriple(engine->getTargetTriple().str());
    module->setDataLayout(engine->getDataLayout());
}

LLVMCompiler::~LLVMCompiler()
{
    auto lock = context.getLock();
    if (engine) {
        // Ending the session frees the compiled code, so entry points returned by compute must no
        // longer be called. An llvm::Error has to be consumed even when nobody can act on it, or
        // LLVM builds with error checking abort.
        if (llvm::Error error = engine->getExecutionSession().endSession())
            llvm::consumeError(std::move(error));
        engine.reset();
    }
    // The linker refers to the module, so it goes first. The module goes before detachedDsps
    // because its helpers may still name those functions, and an LLVM value must not be deleted
    // while in use.
    linker.reset();
    module.reset();
    detachedDsps.clear();
}

DspFunction LLVMCompiler::compute(char* irText)
{
    // LLVM's parser and verifier recurse along chains of references by name
    // (metadata naming metadata, say), which bracket depth does not bound;
    // the caller's stack may be a normal one.
    DspFunction compiled = nullptr;
    llvm::thread worker(std::optional<unsigned>(kCompileStackBytes),
                        [&] { compiled = computeHere(irText); });
    worker.join();
    return compiled;
}

DspFunction LLVMCompiler::computeHere(char* irText)
{
    auto lock = context.getLock();
    takeOutDsp();
    collectedErrors.clear();
    missingSymbols.clear();

    llvm::StringRef text = irText ? llvm::StringRef(irText) : llvm::StringRef();
    llvm::SourceMgr sources;
    sources.AddNewSourceBuffer(llvm::MemoryBuffer::getMemBuffer(text, kBufferName), llvm::SMLoc());
    sources.setDiagHandler([](const llvm::SMDiagnostic&, void*) {}); // lexer warnings

    llvm::Expected<DspFunction> compiled = compileText(text, sources);
    if (compiled) return *compiled;

    llvm::handleAllErrors(
        compiled.takeError(), [&](TextError& failure) { diagnostic = failure.diagnostic; },
        [&](llvm::ErrorInfoBase& failure) {
            diagnostic = llvm::SMDiagnostic(kBufferName, llvm::SourceMgr::DK_Error,
                                            trimmed(failure.message()));
        });
    report(diagnostic);
    return nullptr;
}

namespace {
// The text-local globals and functions `user` names, through constants and
// metadata arguments.
void addLocalsNamedBy(const llvm::User& user, llvm::SetVector<llvm::GlobalValue*>& into)
{
    for (const llvm::Value* operand : user.operands()) {
        if (auto* wrapped = llvm::dyn_cast<llvm::MetadataAsValue>(operand))
            if (auto* value = llvm::dyn_cast<llvm::ValueAsMetadata>(wrapped->getMetadata()))
                operand = value->getValue();
        if (auto* global = llvm::dyn_cast<llvm::GlobalValue>(operand)) {
            // Globals end the descent, so the recursion cannot circle through a global that names
            // itself. The GlobalValue test must precede the Constant one, since every global is
            // also a constant.
            if (global->hasLocalLinkage()) into.insert(const_cast<llvm::GlobalValue*>(global));
        } else if (auto* constant = llvm::dyn_cast<llvm::Constant>(operand)) {
            addLocalsNamedBy(*constant, into);
        }
    }
}

// The cast below picks the User overload; without it this function would call itself forever. A
// function's body is not among its operands, so the instructions are walked separately.
void addLocalsNamedBy(const llvm::GlobalValue& value, llvm::SetVector<llvm::GlobalValue*>& into)
{
    addLocalsNamedBy(static_cast<const llvm::User&>(value), into); // initializer, personality
    if (const auto* function = llvm::dyn_cast<llvm::Function>(&value))
        for (const llvm::BasicBlock& block : *function)
            for (const llvm::Instruction& instruction : block) addLocalsNamedBy(instruction, into);
}
} // namespace

void LLVMCompiler::takeOutDsp()
{
    llvm::Function* old = module->getFunction(kDspName);
    if (!old) return;
    llvm::SetVector<llvm::GlobalValue*> named;
    // Names are gathered while the body still exists, as dropAllReferences deletes it. That call
    // also removes the uses a recursive "my_dsp" has of itself, so use_empty below counts only
    // outside users.
    addLocalsNamedBy(*old, named);
    old->dropAllReferences();
    if (old->use_empty()) {
        old->eraseFromParent();
    } else { // an earlier helper still names it: keep the object alive
        old->removeFromParent();
        // Calls in the helper still point at the function, so the vector takes ownership and holds
        // it until the destructor has deleted the module.
        detachedDsps.emplace_back(old);
    }
    dropUnusedLocals(named);
}

// Text-local globals only the replaced "my_dsp" used would otherwise pile up.
// Only what it named can have lost its last use, so the rest of the module is
// not walked.
void LLVMCompiler::dropUnusedLocals(llvm::SetVector<llvm::GlobalValue*>& candidates)
{
    // If "my_dsp" called a private helper that reads a private table, the set starts with the
    // helper. Erasing it adds the table, which the next round erases too. Values are added only
    // when one is erased, so the loop ends.
    while (!candidates.empty()) {
        llvm::GlobalValue* value = candidates.pop_back_val();
        // Constant expressions nobody uses any more still count as users of the global until they
        // are cleared.
        value->removeDeadConstantUsers();
        if (!value->use_empty()) continue;
        addLocalsNamedBy(*value, candidates);
        candidates.remove(value); // it may name itself
        value->eraseFromParent();
    }
}

llvm::Expected<DspFunction> LLVMCompiler::compileText(llvm::StringRef text,
                                                      llvm::SourceMgr& sources)
{
    Nesting nesting = measureNesting(text);
    if (nesting.firstTooDeep)
        return textError(sources, llvm::SMLoc::getFromPointer(nesting.firstTooDeep),
                         "the text is nested too deeply (more than " +
                             llvm::Twine(kMaxNesting) + " levels of brackets)");
    if (const char* number = findOverlongNumber(text))
        return textError(sources, llvm::SMLoc::getFromPointer(number),
                         "a number of more than " + llvm::Twine(kMaxNumberLength) +
                             " characters");
    if (!engine) return textError(sources, llvm::SMLoc(), "no JIT is available: " + engineError);

    llvm::LLVMContext& llvmContext = *context.getContext();
    TextNames names = scanNames(text, sources, llvmContext);

    if (names.unsafeBecause) return textError(sources, names.unsafeToken, names.unsafeBecause);
    auto fresh = std::make_unique<llvm::Module>(kBufferName, llvmContext);
    llvm::StringSet<> predeclared;
    predeclare(*fresh, names, predeclared);

    llvm::SlotMapping slots;
    if (llvm::Error error = parseInto(*fresh, text, names, sources, slots)) return error;

    if (llvm::Error error = fitToHost(*fresh, names, sources)) return error;
    fitToJit(*fresh);
    if (auto broken = checkNamedTypes(slots, names, namedTypes))
        return textError(sources, broken->site, broken->message);
    if (auto broken = checkAgainstEarlierTexts(*fresh, *module, names, predeclared))
        return textError(sources, broken->site, broken->message);

    // Before the verifier, which is quadratic in chains of aliases, and
    // before anything assembles the text's asm.
    if (auto broken = firstBreak(*fresh, names, {checkSizes, checkAsmDirectives}))
        return textError(sources, broken->site, broken->message);
    std::string problems;
    llvm::raw_string_ostream problemStream(problems);
    if (llvm::verifyModule(*fresh, &problemStream))
        return textError(sources, llvm::SMLoc(), "invalid IR: " + trimmed(problems));
    if (auto broken = firstBreak(*fresh, names,
                                 {checkSupported, checkJitLimits, checkDspSignature,
                                  checkCallingConventions, checkTargetFeaturesOfHost,
                                  checkTargetIntrinsicsOfHost, checkMissingLibraryCalls,
                                  checkAsmOperands, checkReservedSections, checkComdats,
                                  checkNakedFunctions}))
        return textError(sources, broken->site, broken->message);

    llvm::StringMap<llvm::StructType*> typesOfThisText;
    recordNamedTypes(slots, names, typesOfThisText);
    llvm::Expected<DspFunction> compiled = addToEngine(std::move(fresh), names, sources);
    if (compiled) {
        for (auto& entry : typesOfThisText) namedTypes.try_emplace(entry.first(), entry.second);
        typeImport.record(slots);
    }
    return compiled;
}

// The text is parsed behind the definitions of the earlier named types it
// uses; the parser's error is then placed in the text itself.
llvm::Error LLVMCompiler::parseInto(llvm::Module& fresh, llvm::StringRef text,
                                    const TextNames& names, llvm::SourceMgr& sources,
                                    llvm::SlotMapping& slots)
{
    const std::string imported = typeImport.definitionsFor(names, namedTypes);
    const std::string joined = imported.empty() ? std::string() : imported + text.str();
    llvm::StringRef parsed = imported.empty() ? text : llvm::StringRef(joined);
    llvm::SMDiagnostic parseError;
    if (!llvm::parseAssemblyInto(llvm::MemoryBufferRef(parsed, kBufferName), &fresh, nullptr,
                                 parseError, &slots))
        return llvm::Error::success();
    if (imported.empty()) return llvm::make_error<TextError>(std::move(parseError));
    const char* at = parseError.getLoc().getPointer();
    const char* textStart = parsed.data() + imported.size();
    llvm::SMLoc site;
    if (at >= textStart && at <= parsed.end())
        site = llvm::SMLoc::getFromPointer(text.data() + (at - textStart));
    return textError(sources, site, parseError.getMessage());
}

// Names the text only uses are the earlier texts': declare them in the fresh
// module so the parser resolves them, with the earlier text's own signature.
void LLVMCompiler::predeclare(llvm::Module& fresh, const TextNames& names,
                              llvm::StringSet<>& predeclared)
{
    for (const std::string& name : names.used) {
        const llvm::GlobalValue* before = module->getNamedValue(name);
        if (!before || !isShared(*before)) continue;
        declareIn(fresh, *before);
        predeclared.insert(name);
    }
}

// Code is made for this machine: a text written for another architecture is
// refused, one for another system of the same architecture is retargeted.
llvm::Error LLVMCompiler::fitToHost(llvm::Module& fresh, const TextNames& names,
                                    llvm::SourceMgr& sources)
{
    const llvm::Triple& host = engine->getTargetTriple();
    if (!fresh.getTargetTriple().empty()) {
        llvm::Triple wanted(fresh.getTargetTriple());
        if (wanted.getArch() != host.getArch())
            return textError(sources, names.tripleSite,
                             "target triple '" + fresh.getTargetTriple() +
                                 "' names another machine; texts are compiled for '" + host.str() +
                                 "'");
    }
    fresh.setTargetTriple(host.str());
    fresh.setDataLayout(engine->getDataLayout());
    // The JIT's machine is this one; a text's CPU names could select one
    // LLVM cannot make 64-bit code for, which ends the process. Its features
    // stay when they are this machine's (checkTargetFeatures).
    for (llvm::Function& function : fresh)
        for (const char* attribute : {"target-cpu", "tune-cpu"}) function.removeFnAttr(attribute);
    return llvm::Error::success();
}

std::string LLVMCompiler::uniqueDspSymbol(const llvm::Module& fresh)
{
    std::string symbol;
    do {
        // The first symbol is "__vorbel_dsp.1"; if the text or the record already has that name, 2
        // is tried. The counter never goes back, so a refused text's number is not used again.
        symbol = "__vorbel_dsp." + std::to_string(++compiledDsps);
    } while (fresh.getNamedValue(symbol) || module->getNamedValue(symbol));
    return symbol;
}

llvm::Expected<DspFunction> LLVMCompiler::addToEngine(std::unique_ptr<llvm::Module> fresh,
                                                      const TextNames& names,
                                                      llvm::SourceMgr& sources)
{
    std::unique_ptr<llvm::Module> record = llvm::CloneModule(*fresh);

    // Every "my_dsp" gets a JIT symbol of its own, so later texts can define
    // "my_dsp" again while earlier entry points keep running.
    llvm::orc::JITDylib& main = engine->getMainJITDylib();
    llvm::orc::JITDylibSearchOrder searchOrder = llvm::orc::makeJITDylibSearchOrder(
        {&main, engine->getProcessSymbolsJITDylib().get()},
        llvm::orc::JITDylibLookupFlags::MatchAllSymbols);
    std::string dspSymbol;
    bool dspMayBeMissing = false; // declared extern_weak: no symbol, no function
    if (llvm::Function* dsp = fresh->getFunction(kDspName)) {
        if (dsp->isDeclaration()) {
            dspSymbol = kDspName;
            dspMayBeMissing = dsp->hasExternalWeakLinkage();
        } else {
            dspSymbol = uniqueDspSymbol(*fresh);
            dsp->setName(dspSymbol);
        }
    }

    // Compile all of the text now, on this thread, never on a first call.
    llvm::orc::SymbolLookupSet wanted;
    for (const llvm::GlobalValue& value : fresh->global_values())
        if (isShared(value) && !value.isDeclaration() && !value.hasAvailableExternallyLinkage())
            wanted.add(engine->mangleAndIntern(value.getName()));
    if (dspSymbol == kDspName)
        wanted.add(engine->mangleAndIntern(dspSymbol),
                   dspMayBeMissing ? llvm::orc::SymbolLookupFlags::WeaklyReferencedSymbol
                                   : llvm::orc::SymbolLookupFlags::RequiredSymbol);

    llvm::orc::ResourceTrackerSP tracker = main.createResourceTracker();
    auto undo = [&](llvm::Error failure) -> llvm::Error {
        if (llvm::Error removal = tracker->remove())
            return llvm::joinErrors(std::move(failure), std::move(removal));
        return failure;
    };
    if (llvm::Error error =
            engine->addIRModule(tracker, llvm::orc::ThreadSafeModule(std::move(fresh), context)))
        return undo(std::move(error));

    llvm::orc::SymbolMap addresses;
    if (!wanted.empty()) {
        auto found = engine->getExecutionSession().lookup(searchOrder, std::move(wanted));
        if (llvm::Error failed = machineCodeFailure(names, sources, dspSymbol)) {
            if (!found) llvm::consumeError(found.takeError());
            return undo(std::move(failed));
        }
        if (!found) return undo(explainLookupFailure(found.takeError(), names, sources));
        addresses = std::move(*found);
    }
    if (!missingSymbols.empty())
        return undo(explainLookupFailure(llvm::Error::success(), names, sources));
    if (!collectedErrors.empty())
        return undo(textError(sources, llvm::SMLoc(), trimmed(collectedErrors)));
    if (llvm::Error error = mergeIntoModule(std::move(record))) return undo(std::move(error));

    if (dspSymbol.empty()) return nullptr; // a library text: nothing to run
    auto entry = addresses.find(engine->mangleAndIntern(dspSymbol));
    const bool found = entry != addresses.end() && entry->second.getAddress();
    if (!found && dspMayBeMissing) return nullptr;
    if (!found)
        return undo(textError(sources, names.siteOf(kDspName),
                              "'@my_dsp' has no address in this process"));
    return entry->second.getAddress().toPtr<DspFunction>();
}

// A function the machine verifier failed is reported at its name.
llvm::Error LLVMCompiler::machineCodeFailure(const TextNames& names, llvm::SourceMgr& sources,
                                             const std::string& dspSymbol)
{
    if (!verification) return llvm::Error::success();
    std::vector<std::string> failed = verification->takeFailures();
    if (failed.empty()) return llvm::Error::success();
    const std::string name = failed.front() == dspSymbol ? kDspName : failed.front();
    return textError(sources, names.siteOf(name),
                     "the machine code of '@" + name + "' fails LLVM's machine verifier; " +
                         verification->reportPlace());
}

llvm::Error LLVMCompiler::explainLookupFailure(llvm::Error failure, const TextNames& names,
                                               llvm::SourceMgr& sources)
{
    // The lookup's own error is sorted like those ORC reported meanwhile.
    noteSessionError(std::move(failure));
    if (missingSymbols.empty()) return textError(sources, llvm::SMLoc(), trimmed(collectedErrors));
    const std::string& name = missingSymbols.front();
    return textError(sources, names.siteOf(name),
                     "'@" + name +
                         "' cannot be resolved: no text defines it and the process has no "
                         "symbol of that name");
}

// The persistent module keeps a record of what each accepted text declared
// and defined; what describes only the text itself stays out of it.
llvm::Error LLVMCompiler::mergeIntoModule(std::unique_ptr<llvm::Module> copy)
{
    llvm::StripDebugInfo(*copy);
    std::vector<llvm::NamedMDNode*> textMetadata;
    // Collected first, as erasing a node while walking the list would invalidate the iterator.
    for (llvm::NamedMDNode& node : copy->named_metadata()) textMetadata.push_back(&node);
    for (llvm::NamedMDNode* node : textMetadata) copy->eraseNamedMetadata(node);
    copy->setModuleInlineAsm("");
    // The linker takes only what is used; declarations are part of the record.
    for (const llvm::GlobalValue& value : copy->global_values())
        if (isShared(value) && value.isDeclaration() && !module->getNamedValue(value.getName()))
            declareIn(*module, value);
    // One linker for the module's life: a fresh one would walk the whole
    // module for its types on every text.
    if (!linker) linker = std::make_unique<llvm::Linker>(*module);
    if (linker->linkInModule(std::move(copy)))
        return llvm::createStringError("the text could not be merged with earlier texts: " +
                                       trimmed(collectedErrors));
    return llvm::Error::success();
}

// Splits an error, or a joined list of them: unresolved symbols go to missingSymbols, the rest as
// text to collectedErrors. A success value changes neither, which is why addToEngine can pass one
// through explainLookupFailure.
void LLVMCompiler::noteSessionError(llvm::Error error)
{
    llvm::Error rest = llvm::handleErrors(
        std::move(error), [&](const llvm::orc::SymbolsNotFound& notFound) {
            for (const auto& symbol : notFound.getSymbols())
                missingSymbols.push_back((*symbol).str());
        });
    if (rest) collectedErrors += trimmed(llvm::toString(std::move(rest))) + "\n";
}

// Static because LLVM takes a plain function pointer; `compiler` is the `this` given in the
// constructor. Warnings and remarks are dropped, so they do not get a text refused.
void LLVMCompiler::noteContextDiagnostic(const llvm::DiagnosticInfo* info, void* compiler)
{
    if (info->getSeverity() != llvm::DS_Error) return;
    std::string message;
    llvm::raw_string_ostream stream(message);
    llvm::DiagnosticPrinterRawOStream printer(stream);
    info->print(printer);
    static_cast<LLVMCompiler*>(compiler)->collectedErrors += trimmed(message) + "\n";
}

void LLVMCompiler::report(const llvm::SMDiagnostic& failure)
{
    std::string rendered;
    llvm::raw_string_ostream stream(rendered);
    failure.print("SuperCollider", stream, false);
    stream.flush();
    // A short text can make a report of megabytes (a verifier printing a
    // huge constant, say); the start says what and where.
    if (rendered.size() > kMaxReportBytes) {
        const size_t leftOut = rendered.size() - kMaxReportBytes;
        rendered.resize(kMaxReportBytes);
        rendered += "\n[" + std::to_string(leftOut) + " more bytes of this report left out]\n";
    }
    std::puts("failure in llvm");
    std::fwrite(rendered.data(), 1, rendered.size(), stdout); // names may hold NULs
    std::fflush(stdout);
}
