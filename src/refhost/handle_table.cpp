/*
 * Hands out zero-filled memory blocks and counts what comes back. A handle is the address of the
 * `master` field inside a separately allocated Block, so it stays put while the map that owns the
 * block changes; the same address is the key by which later calls recognise it.
 */
#include "refhost/handle_table.h"

#include <new>

namespace refhost {

HandleTable::~HandleTable() = default;

HostHandle HandleTable::allocate(uint64_t size) {
    // Anything above 1 GiB is more than an effect asks a host for; refuse it as a host would.
    if (size > (uint64_t(1) << 30)) {
        return nullptr;
    }
    auto block = std::make_unique<Block>();
    // Size 0 still gets one byte, so the block has an address; nothrow turns a failed allocation
    // into null.
    block->bytes.reset(new (std::nothrow) unsigned char[size_t(size == 0 ? 1 : size)]());
    if (!block->bytes) {
        return nullptr;
    }
    block->size = size;
    block->master = block->bytes.get();
    HostHandle handle = &block->master;
    std::lock_guard lock(mutex_);
    blocks_.emplace(handle, std::move(block));
    ++allocations_;
    return handle;
}

bool HandleTable::dispose(HostHandle handle) {
    std::lock_guard lock(mutex_);
    // The handle is only compared as a key, not dereferenced, so an unknown pointer just counts as
    // a bad disposal.
    if (blocks_.erase(handle) == 0) {
        ++badDisposals_;
        return false;
    }
    ++disposals_;
    return true;
}

bool HandleTable::live(HostHandle handle) const {
    std::lock_guard lock(mutex_);
    return blocks_.count(handle) != 0;
}

size_t HandleTable::liveCount() const {
    std::lock_guard lock(mutex_);
    return blocks_.size();
}

uint64_t HandleTable::sizeOf(HostHandle handle) const {
    std::lock_guard lock(mutex_);
    const auto it = blocks_.find(handle);
    return it == blocks_.end() ? 0 : it->second->size;
}

} // namespace refhost
