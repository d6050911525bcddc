/*
 * Generates object code for JIT modules with a machine verifier run between the code generator's
 * passes, and collects the findings instead of ending the process. compileFunctionCreator hands
 * the JIT a factory for VerifyingCompiler. Each compile opens the report file and builds its
 * pipeline in VerifyingPassManager while the verify option is on; that manager swaps LLVM's
 * verifier passes for ReportingVerifier. A failing function is named in the shared
 * MachineVerification object, and the compiler compares the failure count before and after the run
 * to choose between an object buffer and an error. takeFailures and reportPlace then supply the
 * details for a message.
 */
#include "MachineVerification.h"

#include <llvm/CodeGen/MachineFunction.h>
#include <llvm/CodeGen/MachineFunctionPass.h>
#include <llvm/CodeGen/Passes.h>
#include <llvm/ExecutionEngine/Orc/CompileUtils.h>
#include <llvm/IR/LegacyPassManager.h>
#include <llvm/IR/Module.h>
#include <llvm/MC/MCContext.h>
#include <llvm/Support/CommandLine.h>
#include <llvm/Support/SmallVectorMemoryBuffer.h>
#include <llvm/Target/TargetMachine.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace vorbel {
namespace {

// LLVM 19's verifier writes to standard error only, so while it runs,
// descriptor 2 is the report file. The window is one verifier run on the
// compile thread; what another thread writes to stderr meanwhile lands in
// the file too.
class StderrInto {
public:
    // Keeps a duplicate of the real stderr to restore later. With no report file, or when dup
    // fails, `saved` is -1, nothing is redirected and the findings stay on standard error.
    explicit StderrInto(int file) : saved(file >= 0 ? ::dup(STDERR_FILENO) : -1)
    {
        if (saved >= 0) ::dup2(file, STDERR_FILENO);
    }
    ~StderrInto()
    {
        if (saved < 0) return;
        ::dup2(saved, STDERR_FILENO);
        ::close(saved);
    }
    // A copy would restore and close the same descriptor a second time.
    StderrInto(const StderrInto&) = delete;
    StderrInto& operator=(const StderrInto&) = delete;

private:
    int saved;
};

// Stands in for LLVM's verifier pass, which ends the process on a finding.
// A function that fails is verified no further and made available_externally,
// which every later machine pass, the assembly printer among them, skips: its
// broken code goes no further, and the compile that made it fails.
class ReportingVerifier : public llvm::MachineFunctionPass {
public:
    static char ID;
    ReportingVerifier(std::string banner, int reportFile, MachineVerification& verification)
        : llvm::MachineFunctionPass(ID), banner(std::move(banner)), reportFile(reportFile),
          verification(verification)
    {
    }

    llvm::StringRef getPassName() const override { return "Reporting machine verifier"; }

    void getAnalysisUsage(llvm::AnalysisUsage& usage) const override
    {
        // Declaring everything preserved keeps the inserted verifier from invalidating analyses
        // that the surrounding passes share.
        usage.setPreservesAll();
        llvm::MachineFunctionPass::getAnalysisUsage(usage);
    }

    bool runOnMachineFunction(llvm::MachineFunction& function) override
    {
        using Property = llvm::MachineFunctionProperties::Property;
        // The property set below marks a function that failed earlier in the pipeline, so its name
        // is noted once and the first broken pass is the one reported.
        if (function.getProperties().hasProperty(Property::FailsVerification)) return false;
        bool clean;
        {
            // The inner scope ends the redirection as soon as verify returns, before the failure
            // is recorded.
            StderrInto redirect(reportFile);
            clean = function.verify(this, banner.c_str(), /*AbortOnError=*/false);
        }
        if (clean) return false;
        function.getProperties().set(Property::FailsVerification);
        verification.noteFailure(function.getName().str());
        function.getFunction().setLinkage(llvm::GlobalValue::AvailableExternallyLinkage);
        return false;
    }

private:
    std::string banner;
    int reportFile;
    MachineVerification& verification;
};
char ReportingVerifier::ID = 0;

// Takes the code generator's passes as TargetPassConfig adds them and puts a
// ReportingVerifier wherever -verify-machineinstrs makes it add LLVM's own.
class VerifyingPassManager : public llvm::legacy::PassManagerBase {
public:
    VerifyingPassManager(int reportFile, MachineVerification& verification)
        : reportFile(reportFile), verification(verification)
    {
        // LLVM's verifier is made here just to read its pass ID, which is the same for each
        // instance; add compares incoming passes against it.
        std::unique_ptr<llvm::Pass> probe(llvm::createMachineVerifierPass(""));
        llvmVerifier = probe->getPassID();
    }

    // Takes ownership of `pass`. The name is read before the pass is handed on, because the inner
    // manager owns it from then on and may delete it.
    void add(llvm::Pass* pass) override
    {
        if (pass->getPassID() != llvmVerifier) {
            lastPass = pass->getPassName().str();
            passes.add(pass);
            return;
        }
        // The replaced pass never reaches the inner manager, so it must be freed here. The banner
        // names the last real pass, so a finding points at the pass that ran just before it.
        delete pass;
        passes.add(new ReportingVerifier("After " + lastPass, reportFile, verification));
    }

    bool run(llvm::Module& module) { return passes.run(module); }

private:
    llvm::legacy::PassManager passes;
    llvm::AnalysisID llvmVerifier;
    std::string lastPass;
    int reportFile;
    MachineVerification& verification;
};

// llc's -verify-machineinstrs, on only while one pipeline is put together,
// so code generation elsewhere in the process is left as it is.
class VerifyOptionOn {
public:
    explicit VerifyOptionOn(llvm::cl::Option& option) : option(option)
    {
        // Sets the option as if it had been given on the command line; the destructor puts it back
        // to its default.
        option.addOccurrence(0, option.ArgStr, "true");
    }
    ~VerifyOptionOn() { option.setDefault(); }
    VerifyOptionOn(const VerifyOptionOn&) = delete;
    VerifyOptionOn& operator=(const VerifyOptionOn&) = delete;

private:
    llvm::cl::Option& option;
};

// Compiles one IR module to an in-memory object. It owns its target machine but refers to the
// option and to the MachineVerification, which must both outlive it.
class VerifyingCompiler : public llvm::orc::IRCompileLayer::IRCompiler {
public:
    // The base class is initialised first, so it reads machine->Options before the pointer is
    // moved into the member.
    VerifyingCompiler(std::unique_ptr<llvm::TargetMachine> machine, llvm::cl::Option& verifyOption,
                      MachineVerification& verification)
        : IRCompiler(llvm::orc::irManglingOptionsFromTargetOptions(machine->Options)),
          machine(std::move(machine)), verifyOption(verifyOption), verification(verification)
    {
    }

    llvm::Expected<std::unique_ptr<llvm::MemoryBuffer>> operator()(llvm::Module& module) override
    {
        // Opened anew for each module and in append mode, so reports of earlier compiles stay. A
        // failed open gives -1, which StderrInto takes as no redirection, and the reason is kept
        // for reportPlace.
        const int reportFile = ::open(verification.file().c_str(),
                                      O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        verification.noteReportPlace(reportFile >= 0 ? "" : std::strerror(errno));
        // Failures nobody has taken yet may still be listed, so only growth counts: 2 before and 3
        // after fails this module, 2 and 2 does not.
        const size_t failedBefore = verification.failureCount();
        llvm::SmallVector<char, 0> object;
        bool unsupported;
        {
            llvm::raw_svector_ostream stream(object);
            VerifyingPassManager passes(reportFile, verification);
            llvm::MCContext* mc = nullptr;
            {
                // Passes are chosen while they are added, so the option need not stay on for the
                // run itself. addPassesToEmitMC returns true when the target cannot do it.
                VerifyOptionOn on(verifyOption);
                unsupported = machine->addPassesToEmitMC(passes, mc, stream);
            }
            if (!unsupported) passes.run(module);
        }
        if (reportFile >= 0) ::close(reportFile);
        if (unsupported) return llvm::createStringError("the target cannot emit machine code");
        if (verification.failureCount() > failedBefore)
            return llvm::createStringError("machine code fails LLVM's machine verifier");
        return std::make_unique<llvm::SmallVectorMemoryBuffer>(
            std::move(object), module.getModuleIdentifier() + "-jitted-objectbuffer",
            /*RequiresNullTerminator=*/false);
    }

private:
    std::unique_ptr<llvm::TargetMachine> machine;
    llvm::cl::Option& verifyOption;
    MachineVerification& verification;
};

} // namespace

std::string machineVerifierReportFile()
{
    // getenv returns null for an unset variable, and a std::string must not be built from null.
    const char* file = std::getenv("LLVM_VERIFY_MACHINEINSTRS");
    return file ? file : "";
}

std::string MachineVerification::reportPlace() const
{
    if (unopenedBecause.empty()) return "its report is appended to '" + reportFile + "'";
    return "its report went to standard error: '" + reportFile +
           "' cannot be opened: " + unopenedBecause;
}

std::vector<std::string> MachineVerification::takeFailures()
{
    std::vector<std::string> taken;
    // The swap leaves `failures` empty, so a symbol is handed out once.
    taken.swap(failures);
    return taken;
}

llvm::orc::LLJITBuilderState::CompileFunctionCreator MachineVerification::compileFunctionCreator()
{
    // The lambda captures `this` and may be called after this function returns. A missing option
    // or a target machine that cannot be made comes back as an error, not as a compiler that skips
    // verification.
    return [this](llvm::orc::JITTargetMachineBuilder builder)
               -> llvm::Expected<std::unique_ptr<llvm::orc::IRCompileLayer::IRCompiler>> {
        auto& options = llvm::cl::getRegisteredOptions();
        auto option = options.find("verify-machineinstrs");
        if (option == options.end())
            return llvm::createStringError("this LLVM has no machine verifier to switch on");
        auto machine = builder.createTargetMachine();
        if (!machine) return machine.takeError();
        return std::make_unique<VerifyingCompiler>(std::move(*machine), *option->second, *this);
    };
}

} // namespace vorbel
