// The IR compiler: turns LLVM assembly texts into native "my_dsp" entry
// points. All texts grow one persistent module, so what one text declares
// or defines stays visible to every later text.
#pragma once

#include "DspFunction.h"
#include "MachineVerification.h"
#include "NamedTypeImport.h"
#include "PackedJitMemory.h"

#include <llvm/ADT/SetVector.h>
#include <llvm/ADT/StringMap.h>
#include <llvm/ADT/StringSet.h>
#include <llvm/ExecutionEngine/Orc/LLJIT.h>
#include <llvm/ExecutionEngine/Orc/ThreadSafeModule.h>
#include <llvm/IR/Module.h>
#include <llvm/Linker/Linker.h>
#include <llvm/Support/SourceMgr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace llvm {
class DiagnosticInfo;
struct SlotMapping;
} // namespace llvm
namespace vorbel {
struct TextNames;
}

// Process-wide switch: `tail` calls between fastcc functions become true tail
// calls in engines built after it is set.
void setTailCallOptimization(bool on);
bool tailCallOptimization();

class LLVMCompiler {
public:
    // A longer report is cut there, saying how much was left out.
    static constexpr size_t kMaxReportBytes = 16 * 1024;
    // The stack compute's work runs on: 8 MB texts of chained metadata need
    // up to 128 MB.
    static constexpr unsigned kCompileStackBytes = 512u << 20;

    // Needs the native target and its assembly printer initialised. When
    // no JIT can be made, the compiler still stands and each compute reports
    // why instead of compiling.
    LLVMCompiler();
    ~LLVMCompiler();
    LLVMCompiler(const LLVMCompiler&) = delete;
    LLVMCompiler& operator=(const LLVMCompiler&) = delete;

    // Called on the non-real-time thread only, one call at a time. Returns
    // the native "my_dsp" of `irText`, or null. A failure prints
    // "failure in llvm" and the rendered diagnostic, and leaves the module
    // and the JIT as they were before the text.
    DspFunction compute(char* irText);

    const llvm::Module& persistentModule() const { return *module; }
    const llvm::SMDiagnostic& lastDiagnostic() const { return diagnostic; }
    bool hasEngine() const { return engine != nullptr; }

    // The machine texts are compiled for: this host, with the process-wide
    // tail-call setting and loops on 64-byte lines.
    static llvm::Expected<llvm::orc::JITTargetMachineBuilder> machineForTexts();

private:
    static llvm::Expected<std::unique_ptr<llvm::orc::LLJIT>>
    createEngine(vorbel::MachineVerification* verification, vorbel::PackedJitMemory& memory);

    DspFunction computeHere(char* irText); // compute's work, on the big stack
    void takeOutDsp();
    void dropUnusedLocals(llvm::SetVector<llvm::GlobalValue*>& candidates);
    llvm::Expected<DspFunction> compileText(llvm::StringRef text, llvm::SourceMgr& sources);
    llvm::Error parseInto(llvm::Module& fresh, llvm::StringRef text, const vorbel::TextNames& names,
                          llvm::SourceMgr& sources, llvm::SlotMapping& slots);
    void predeclare(llvm::Module& fresh, const vorbel::TextNames& names,
                    llvm::StringSet<>& predeclared);
    llvm::Error fitToHost(llvm::Module& fresh, const vorbel::TextNames& names,
                          llvm::SourceMgr& sources);
    llvm::Expected<DspFunction> addToEngine(std::unique_ptr<llvm::Module> fresh,
                                            const vorbel::TextNames& names,
                                            llvm::SourceMgr& sources);
    llvm::Error machineCodeFailure(const vorbel::TextNames& names, llvm::SourceMgr& sources,
                                   const std::string& dspSymbol);
    llvm::Error explainLookupFailure(llvm::Error failure, const vorbel::TextNames& names,
                                     llvm::SourceMgr& sources);
    llvm::Error mergeIntoModule(std::unique_ptr<llvm::Module> copy);
    std::string uniqueDspSymbol(const llvm::Module& fresh);
    void noteSessionError(llvm::Error error);
    static void noteContextDiagnostic(const llvm::DiagnosticInfo* info, void* compiler);
    void report(const llvm::SMDiagnostic& failure);

    // Built in this order, torn down in reverse: the JIT's modules and the
    // persistent one must go before the context they live in.
    llvm::orc::ThreadSafeContext context;
    std::vector<std::unique_ptr<llvm::Function>> detachedDsps;
    std::unique_ptr<llvm::Module> module;
    std::unique_ptr<llvm::Linker> linker; // merges every accepted text into `module`
    std::unique_ptr<vorbel::MachineVerification> verification; // set by LLVM_VERIFY_MACHINEINSTRS
    std::unique_ptr<vorbel::PackedJitMemory> jitMemory; // outlives the engine that links into it
    std::unique_ptr<llvm::orc::LLJIT> engine;
    llvm::SMDiagnostic diagnostic;

    std::string engineError;       // why there is no engine
    std::string collectedErrors;   // what LLVM reported while one text was compiled
    std::vector<std::string> missingSymbols; // names the JIT could not resolve, ditto
    llvm::StringMap<llvm::StructType*> namedTypes;
    vorbel::NamedTypeImport typeImport;
    uint64_t compiledDsps = 0;
};
