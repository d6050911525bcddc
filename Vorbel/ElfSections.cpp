#include "ElfSections.h"

#include <llvm/IR/Comdat.h>
#include <llvm/IR/GlobalObject.h>
#include <llvm/IR/Module.h>

namespace vorbel {

namespace {
bool isReserved(llvm::StringRef section)
{
    for (const char* exact : {".symtab", ".strtab", ".shstrtab", ".symtab_shndx", ".group",
                              ".eh_frame", ".eh_frame_hdr"})
        if (section == exact) return true;
    return section.starts_with(".rel.") || section.starts_with(".rela.") || section == ".rel" ||
           section == ".rela";
}
} // namespace

std::optional<RuleBreak> checkReservedSections(const llvm::Module& fresh, const TextNames& names)
{
    for (const llvm::GlobalObject& object : fresh.global_objects())
        if (object.hasSection() && isReserved(object.getSection()))
            return RuleBreak{names.siteOf(object.getName()),
                             "'@" + object.getName().str() + "' is placed in the section '" +
                                 object.getSection().str() +
                                 "', which the JIT's linker reads as the object's own structure"};
    return std::nullopt;
}

std::optional<RuleBreak> checkComdats(const llvm::Module& fresh, const TextNames& names)
{
    for (const llvm::GlobalObject& object : fresh.global_objects()) {
        const llvm::Comdat* comdat = object.getComdat();
        if (!comdat || comdat->getSelectionKind() == llvm::Comdat::Any ||
            comdat->getSelectionKind() == llvm::Comdat::NoDeduplicate)
            continue;
        return RuleBreak{names.siteOf(object.getName()),
                         "'@" + object.getName().str() + "' is in the comdat '$" +
                             comdat->getName().str() +
                             "', whose kind ELF does not have (only any and nodeduplicate)"};
    }
    return std::nullopt;
}

} // namespace vorbel
