/*
 * Turns one text's failure into an llvm::Error that carries a whole diagnostic, and prints that
 * diagnostic when the error is logged.
 */
#include "TextError.h"

#include <llvm/Support/raw_ostream.h>

namespace vorbel {

// LLVM tells error classes apart by this variable's address, so its value does not matter.
char TextError::ID = 0;

void TextError::log(llvm::raw_ostream& os) const
{
    diagnostic.print(nullptr, os, false);
}

llvm::Error textError(const llvm::SourceMgr& sources, llvm::SMLoc site, const llvm::Twine& message)
{
    if (site.isValid())
        return llvm::make_error<TextError>(
            sources.GetMessage(site, llvm::SourceMgr::DK_Error, message));
    return llvm::make_error<TextError>(
        llvm::SMDiagnostic(kBufferName, llvm::SourceMgr::DK_Error, message.str()));
}

} // namespace vorbel
