// A failure of one text, carried as an llvm::Error until it is reported.
#pragma once

#include <llvm/Support/Error.h>
#include <llvm/Support/SourceMgr.h>

namespace vorbel {

inline constexpr const char* kBufferName = "<string>";

class TextError : public llvm::ErrorInfo<TextError> {
public:
    static char ID;
    explicit TextError(llvm::SMDiagnostic diagnostic) : diagnostic(std::move(diagnostic)) {}
    void log(llvm::raw_ostream& os) const override;
    std::error_code convertToErrorCode() const override { return llvm::inconvertibleErrorCode(); }

    llvm::SMDiagnostic diagnostic;
};

// Points at `site` in the text when there is one, else names only the text.
llvm::Error textError(const llvm::SourceMgr& sources, llvm::SMLoc site, const llvm::Twine& message);

} // namespace vorbel
