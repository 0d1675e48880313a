/*
 * Sizes the three shared buffers, zero-filled, for one drive and empties them together.
 */
#include "disk/buffers.h"

#include <new>

SharedBuffers shared_buffers;

bool allocate_shared_buffers(const DriveParams& params) {
    try {
        shared_buffers.sector_buffer.assign(params.bytes_per_sector + 1u, 0);
        shared_buffers.copy_buffer.assign(params.bytes_per_sector + 1u, 0);
        shared_buffers.cluster_buffer.assign(bytes_per_cluster(params), 0);
    } catch (const std::bad_alloc&) {
        // An earlier assign may have succeeded, so all three are emptied and no partial set
        // remains.
        release_shared_buffers();
        return false;
    }
    return true;
}

void release_shared_buffers() {
    shared_buffers = SharedBuffers{};
}
