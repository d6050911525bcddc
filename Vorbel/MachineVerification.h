// LLVM's machine verifier in the JIT's code generation, switched on by
// LLVM_VERIFY_MACHINEINSTRS (LLVM 19 no longer reads it itself). It runs after
// every machine pass, as llc's -verify-machineinstrs does; what it finds is
// appended to the file the variable names, and a function that fails makes
// its text fail instead of ending the process.
#pragma once

#include <llvm/ExecutionEngine/Orc/LLJIT.h>

#include <string>
#include <vector>

namespace vorbel {

// The file LLVM_VERIFY_MACHINEINSTRS names; empty when it is unset or empty.
std::string machineVerifierReportFile();

class MachineVerification {
public:
    explicit MachineVerification(std::string reportFile) : reportFile(std::move(reportFile)) {}

    // For LLJITBuilder::setCompileFunctionCreator. The compilers it makes
    // refer to this object, which must outlive the JIT.
    llvm::orc::LLJITBuilderState::CompileFunctionCreator compileFunctionCreator();

    // The symbols whose machine code failed since the last call; forgets them.
    std::vector<std::string> takeFailures();

    // Where the last compile's findings went, for the failure's report.
    std::string reportPlace() const;

    // Called by the verifying compiler and its passes.
    const std::string& file() const { return reportFile; }
    void noteReportPlace(std::string whyUnopened) { unopenedBecause = std::move(whyUnopened); }
    void noteFailure(std::string symbol) { failures.push_back(std::move(symbol)); }
    size_t failureCount() const { return failures.size(); }

private:
    std::string reportFile;
    std::string unopenedBecause; // empty: the file took the report
    std::vector<std::string> failures;
};

} // namespace vorbel
