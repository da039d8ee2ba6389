// Host memory handles: a handle points to a pointer to the block.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "host/host_types.h"

namespace refhost {

class HandleTable {
public:
    ~HandleTable();
    // A zero-filled block of `size` bytes behind a new handle, or null when it cannot be had.
    HostHandle allocate(uint64_t size);
    // Frees a live handle; returns false for one this table did not hand out (or freed already).
    bool dispose(HostHandle handle);
    bool live(HostHandle handle) const;
    size_t liveCount() const;
    uint64_t sizeOf(HostHandle handle) const;
    int allocations() const { return allocations_; }
    int disposals() const { return disposals_; }
    int badDisposals() const { return badDisposals_; }

private:
    struct Block {
        void* master; // what the handle points to: the block's address
        std::unique_ptr<unsigned char[]> bytes;
        uint64_t size;
    };
    mutable std::mutex mutex_;
    std::map<HostHandle, std::unique_ptr<Block>> blocks_;
    int allocations_ = 0;
    int disposals_ = 0;
    int badDisposals_ = 0;
};

} // namespace refhost
