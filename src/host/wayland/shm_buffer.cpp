// An anonymous memory file, mapped here and handed to the compositor, then closed: the pool
// and the mapping keep it alive.
#include "host/wayland/shm_buffer.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

namespace host::wayland {
namespace {

// The compositor reads the pixels no more, so Draw may pick this buffer again.
void Released(void* data, wl_buffer*) {
    static_cast<ShmBuffer*>(data)->busy = false;
}

const wl_buffer_listener BufferListener = {Released};

} // namespace

// Each early return destroys the half-made object, whose destructor frees only what was already
// set.
std::unique_ptr<ShmBuffer> ShmBuffer::Make(wl_shm* shm, int width, int height) {
    std::unique_ptr<ShmBuffer> b(new ShmBuffer());
    b->width_ = width;
    b->height_ = height;
    // Four bytes a pixel: 1920 x 1080 takes 8294400.
    b->bytes_ = std::size_t(width) * std::size_t(height) * 4;
    int fd = memfd_create("dintels-surface", MFD_CLOEXEC | MFD_ALLOW_SEALING);
    if (fd < 0) {
        return nullptr;
    }
    // A new memory file has no length; it must have its full size before it is mapped and sealed.
    if (ftruncate(fd, off_t(b->bytes_)) != 0) {
        close(fd);
        return nullptr;
    }
    // The compositor may not shrink what it reads from.
    fcntl(fd, F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_SEAL);
    void* p = mmap(nullptr, b->bytes_, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (p == MAP_FAILED) {
        close(fd);
        return nullptr;
    }
    b->pixels_ = static_cast<std::uint32_t*>(p);
    wl_shm_pool* pool = wl_shm_create_pool(shm, fd, int(b->bytes_));
    b->buffer_ =
        wl_shm_pool_create_buffer(pool, 0, width, height, width * 4, WL_SHM_FORMAT_XRGB8888);
    // The buffer keeps the pool's memory in use on the compositor's side after the pool object is
    // gone.
    wl_shm_pool_destroy(pool);
    close(fd);
    // The listener holds the object's bare address, which stays the same when the unique_ptr is
    // moved.
    wl_buffer_add_listener(b->buffer_, &BufferListener, b.get());
    return b;
}

void ShmBuffer::Stale(std::span<const win16::HostRect> rects) {
    // With 4000 rectangles listed, 97 more make 4097, past 4096: the list is dropped and the whole
    // buffer marked.
    if (allStale_ || stale_.size() + rects.size() > MostStale) {
        StaleAll();
        return;
    }
    stale_.insert(stale_.end(), rects.begin(), rects.end());
}

void ShmBuffer::StaleAll() {
    allStale_ = true;
    stale_.clear();
}

void ShmBuffer::Fresh() {
    allStale_ = false;
    stale_.clear();
}

ShmBuffer::~ShmBuffer() {
    if (buffer_) {
        wl_buffer_destroy(buffer_);
    }
    if (pixels_) {
        munmap(pixels_, bytes_);
    }
}

} // namespace host::wayland
