/*
 * Hands the JIT linker memory from large regions, filled front to back, with code and data in
 * separate lists. allocate places each segment of a graph through take, which maps a new region
 * when the last has no room, and then lets the layout copy the content in. The in-flight object's
 * finalize turns the graph's actions into a heap record whose address serves as the allocation's
 * handle, and deallocate gets that record back, runs its undo actions and deletes it. The regions
 * themselves are unmapped only by the destructor.
 */
#include "PackedJitMemory.h"

#include <llvm/ExecutionEngine/JITLink/JITLink.h>
#include <llvm/ExecutionEngine/Orc/Shared/AllocationActions.h>
#include <llvm/ExecutionEngine/Orc/Shared/MemoryFlags.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <sys/mman.h>
#include <unistd.h>

namespace vorbel {
namespace {

using llvm::jitlink::BasicLayout;
using llvm::jitlink::JITLinkMemoryManager;
using llvm::jitlink::LinkGraph;

// Virtual room taken at a time: pages are only committed once written.
constexpr size_t kRegionBytes = size_t(64) << 20;
// Each piece starts on its own cache line.
constexpr size_t kLine = 64;

size_t pageSize()
{
    static const size_t size = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    return size;
}

// Rounds up to a multiple of `to`, which must not be zero: 100 to 64 gives 163 / 64 * 64 = 128,
// while 128 stays 128.
size_t roundUp(size_t value, size_t to) { return (value + to - 1) / to * to; }

llvm::Error systemError(const std::string& what)
{
    return llvm::createStringError(std::error_code(errno, std::generic_category()),
                                   "JIT memory: %s: %s", what.c_str(), std::strerror(errno));
}

// What a finished allocation leaves to undo: the actions its finalization
// asked for (eh-frame deregistration and the like).
struct Finished {
    std::vector<llvm::orc::shared::WrapperFunctionCall> deallocActions;
};

class InFlight : public JITLinkMemoryManager::InFlightAlloc {
public:
    explicit InFlight(LinkGraph& graph) : graph_(graph) {}

    void finalize(OnFinalizedFunction onFinalized) override
    {
        auto dealloc = llvm::orc::shared::runFinalizeActions(graph_.allocActions());
        if (!dealloc) return onFinalized(dealloc.takeError());
        // Ownership passes to the handle as a bare address; deallocate must be called with it, or
        // the record leaks.
        auto* finished = new Finished{std::move(*dealloc)};
        onFinalized(JITLinkMemoryManager::FinalizedAlloc(
            llvm::orc::ExecutorAddr::fromPtr(finished)));
    }

    // The memory stays taken: it is never handed out twice.
    void abandon(OnAbandonedFunction onAbandoned) override { onAbandoned(llvm::Error::success()); }

private:
    LinkGraph& graph_;
};

// Only code goes with code, so the audio thread's code lies close together;
// read-only pieces (constants, unwind tables) go with the data.
bool isCode(llvm::orc::AllocGroup group)
{
    const auto exec = static_cast<unsigned>(llvm::orc::MemProt::Exec);
    return (static_cast<unsigned>(group.getMemProt()) & exec) != 0;
}

} // namespace

PackedJitMemory::~PackedJitMemory()
{
    // Code regions have two mappings to undo. In data regions `run` and `write` are the same
    // address, so one munmap is enough. No code from here may still be running or be called later.
    for (Region& region : codeRegions) {
        munmap(region.run, region.size);
        munmap(region.write, region.size);
    }
    for (Region& region : dataRegions) munmap(region.run, region.size);
}

llvm::Expected<PackedJitMemory::Region> PackedJitMemory::mapRegion(size_t bytes, bool code)
{
    Region region;
    // A request above 64 MiB gets a region large enough to hold it whole.
    region.size = roundUp(std::max(bytes, kRegionBytes), pageSize());
    if (!code) {
        void* data = mmap(nullptr, region.size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (data == MAP_FAILED) return systemError("cannot map data memory");
        region.run = region.write = static_cast<char*>(data);
        return region;
    }
    // An anonymous file gives both mappings the same pages: bytes written through one show up in
    // the other, and no address is both writable and executable.
    const int file = memfd_create("vorbel-jit-code", MFD_CLOEXEC);
    if (file < 0) return systemError("cannot make a file for code");
    if (ftruncate(file, static_cast<off_t>(region.size)) != 0) {
        // The error is built before close, which could overwrite errno.
        llvm::Error error = systemError("cannot size the file for code");
        close(file);
        return error;
    }
    void* write = mmap(nullptr, region.size, PROT_READ | PROT_WRITE, MAP_SHARED, file, 0);
    void* run = mmap(nullptr, region.size, PROT_READ | PROT_EXEC, MAP_SHARED, file, 0);
    // The mappings keep the file's memory alive without the descriptor.
    close(file);
    if (write == MAP_FAILED || run == MAP_FAILED) {
        llvm::Error error = systemError("cannot map code memory");
        // One of the two may have succeeded and must not be left mapped.
        if (write != MAP_FAILED) munmap(write, region.size);
        if (run != MAP_FAILED) munmap(run, region.size);
        return error;
    }
    region.write = static_cast<char*>(write);
    region.run = static_cast<char*>(run);
    return region;
}

llvm::Expected<PackedJitMemory::Region*> PackedJitMemory::take(std::vector<Region>& regions,
                                                               size_t bytes, size_t alignment,
                                                               bool code, size_t& offset)
{
    alignment = std::max(alignment, kLine);
    if (!regions.empty()) {
        // Only the last region is tried, so room left at the end of earlier ones stays unused.
        Region& last = regions.back();
        const size_t start = roundUp(last.used, alignment);
        // Checking `start` first keeps the subtraction from wrapping below zero. With 100 bytes
        // used and an alignment of 16, raised to 64, a request for 200 starts at 128 and leaves
        // `used` at 328.
        if (start <= last.size && bytes <= last.size - start) {
            last.used = start + bytes;
            offset = start;
            return &last;
        }
    }
    // Fresh regions start page-aligned, which is alignment enough.
    auto region = mapRegion(bytes, code);
    if (!region) return region.takeError();
    regions.push_back(*region);
    regions.back().used = bytes;
    offset = 0;
    // The pointer leads into the vector, so a later push_back may invalidate it; allocate is done
    // with it before it calls take again.
    return &regions.back();
}

void PackedJitMemory::allocate(const llvm::jitlink::JITLinkDylib*, LinkGraph& graph,
                               OnAllocatedFunction onAllocated)
{
    BasicLayout layout(graph);
    {
        // The lock covers just the handing out of ranges. Copying happens after it is released, as
        // each graph then has ranges of its own.
        std::lock_guard<std::mutex> guard(lock);
        for (auto& [group, segment] : layout.segments()) {
            const bool code = isCode(group);
            const size_t bytes = segment.ContentSize + segment.ZeroFillSize;
            size_t offset = 0;
            auto region = take(code ? codeRegions : dataRegions, bytes,
                               segment.Alignment.value(), code, offset);
            if (!region) return onAllocated(region.takeError());
            // Addresses in the linked code are computed from `run`, where it will execute, while
            // its bytes are written through `write` at the same offset.
            segment.Addr = llvm::orc::ExecutorAddr::fromPtr((*region)->run + offset);
            segment.WorkingMem = (*region)->write + offset;
        }
    }
    // Memory never handed out before reads zero, as zero-fill needs.
    if (llvm::Error error = layout.apply()) return onAllocated(std::move(error));
    onAllocated(std::make_unique<InFlight>(graph));
}

void PackedJitMemory::deallocate(std::vector<FinalizedAlloc> allocations,
                                 OnDeallocatedFunction onDeallocated)
{
    llvm::Error errors = llvm::Error::success();
    for (FinalizedAlloc& allocation : allocations) {
        // release empties the handle, which LLVM expects before a FinalizedAlloc is destroyed.
        auto* finished = allocation.release().toPtr<Finished*>();
        // A failing action doesn't stop the loop: its error is joined to the others, and the
        // remaining records are still undone and deleted.
        errors = llvm::joinErrors(std::move(errors),
                                  llvm::orc::shared::runDeallocActions(finished->deallocActions));
        delete finished;
    }
    onDeallocated(std::move(errors));
}

} // namespace vorbel
