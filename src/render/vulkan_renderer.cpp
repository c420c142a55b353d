// The Vulkan side of the scene renderer. Everything that touches Vulkan lives
// in this file so that no other translation unit sees its headers.

#include <vulkan/vulkan.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "render/mesh_vertices.hpp"
#include "render/renderer.hpp"

namespace morvex {
namespace {

const std::uint32_t kFacesVert[] = {
#include "shaders/faces.vert.inc"
};
const std::uint32_t kFacesFrag[] = {
#include "shaders/faces.frag.inc"
};
const std::uint32_t kLinesVert[] = {
#include "shaders/lines.vert.inc"
};
const std::uint32_t kLinesFrag[] = {
#include "shaders/lines.frag.inc"
};
const std::uint32_t kDownscaleVert[] = {
#include "shaders/downscale.vert.inc"
};
const std::uint32_t kDownscaleFrag[] = {
#include "shaders/downscale.frag.inc"
};
// Pictures that can be stretched at the same time (one descriptor set each).
constexpr std::uint32_t kMaxStretchedPictures = 64;

constexpr std::uint32_t kFramesInFlight = 2;
constexpr std::uint32_t kMaxLights = 255;
// Memory is taken from the device in blocks of this size (or one block for a
// larger request) and handed out in pieces, so that thousands of meshes use a
// handful of device allocations.
constexpr VkDeviceSize kBlockSize = 64ULL << 20;

std::atomic<std::uint64_t> g_validation_errors{0};

std::string vk_error(const char* what, VkResult result) {
    return fmt::format("{} failed (VkResult {})", what, static_cast<int>(result));
}

// ---------------------------------------------------------------------------
// RAII owners

template <typename T, void (*Destroy)(VkDevice, T, const VkAllocationCallbacks*)>
class DeviceHandle {
public:
    DeviceHandle() = default;
    DeviceHandle(VkDevice device, T handle) : device_(device), handle_(handle) {}
    ~DeviceHandle() { reset(); }
    DeviceHandle(DeviceHandle&& o) noexcept
        : device_(o.device_), handle_(std::exchange(o.handle_, VK_NULL_HANDLE)) {}
    DeviceHandle& operator=(DeviceHandle&& o) noexcept {
        if (this != &o) {
            reset();
            device_ = o.device_;
            handle_ = std::exchange(o.handle_, VK_NULL_HANDLE);
        }
        return *this;
    }
    DeviceHandle(const DeviceHandle&) = delete;
    DeviceHandle& operator=(const DeviceHandle&) = delete;

    void reset() {
        if (handle_ != VK_NULL_HANDLE) Destroy(device_, handle_, nullptr);
        handle_ = VK_NULL_HANDLE;
    }
    T get() const { return handle_; }
    explicit operator bool() const { return handle_ != VK_NULL_HANDLE; }

private:
    VkDevice device_ = VK_NULL_HANDLE;
    T handle_ = VK_NULL_HANDLE;
};

using UniqueBuffer = DeviceHandle<VkBuffer, vkDestroyBuffer>;
using UniqueImage = DeviceHandle<VkImage, vkDestroyImage>;
using UniqueImageView = DeviceHandle<VkImageView, vkDestroyImageView>;
using UniqueRenderPass = DeviceHandle<VkRenderPass, vkDestroyRenderPass>;
using UniqueFramebuffer = DeviceHandle<VkFramebuffer, vkDestroyFramebuffer>;
using UniquePipeline = DeviceHandle<VkPipeline, vkDestroyPipeline>;
using UniquePipelineLayout = DeviceHandle<VkPipelineLayout, vkDestroyPipelineLayout>;
using UniqueShaderModule = DeviceHandle<VkShaderModule, vkDestroyShaderModule>;
using UniqueDescriptorSetLayout = DeviceHandle<VkDescriptorSetLayout, vkDestroyDescriptorSetLayout>;
using UniqueDescriptorPool = DeviceHandle<VkDescriptorPool, vkDestroyDescriptorPool>;
using UniqueCommandPool = DeviceHandle<VkCommandPool, vkDestroyCommandPool>;
using UniqueFence = DeviceHandle<VkFence, vkDestroyFence>;
using UniqueMemory = DeviceHandle<VkDeviceMemory, vkFreeMemory>;
using UniqueSemaphore = DeviceHandle<VkSemaphore, vkDestroySemaphore>;
using UniqueSwapchain = DeviceHandle<VkSwapchainKHR, vkDestroySwapchainKHR>;
using UniqueSampler = DeviceHandle<VkSampler, vkDestroySampler>;

// Owner of an object that is destroyed on its own, without a parent device:
// the instance and the device.
template <typename T, void (*Destroy)(T, const VkAllocationCallbacks*)>
class RootHandle {
public:
    RootHandle() = default;
    explicit RootHandle(T h) : handle_(h) {}
    ~RootHandle() {
        if (handle_ != VK_NULL_HANDLE) Destroy(handle_, nullptr);
    }
    RootHandle(RootHandle&& o) noexcept : handle_(std::exchange(o.handle_, VK_NULL_HANDLE)) {}
    RootHandle& operator=(RootHandle&& o) noexcept {
        std::swap(handle_, o.handle_);
        return *this;
    }
    T get() const { return handle_; }

private:
    T handle_ = VK_NULL_HANDLE;
};

using UniqueInstance = RootHandle<VkInstance, vkDestroyInstance>;
using UniqueDevice = RootHandle<VkDevice, vkDestroyDevice>;

class UniqueSurface {
public:
    UniqueSurface() = default;
    UniqueSurface(VkInstance instance, VkSurfaceKHR s) : instance_(instance), handle_(s) {}
    ~UniqueSurface() {
        if (handle_ != VK_NULL_HANDLE) vkDestroySurfaceKHR(instance_, handle_, nullptr);
    }
    UniqueSurface(UniqueSurface&& o) noexcept
        : instance_(o.instance_), handle_(std::exchange(o.handle_, VK_NULL_HANDLE)) {}
    UniqueSurface& operator=(UniqueSurface&& o) noexcept {
        std::swap(instance_, o.instance_);
        std::swap(handle_, o.handle_);
        return *this;
    }
    VkSurfaceKHR get() const { return handle_; }

private:
    VkInstance instance_ = VK_NULL_HANDLE;
    VkSurfaceKHR handle_ = VK_NULL_HANDLE;
};

class UniqueMessenger {
public:
    UniqueMessenger() = default;
    UniqueMessenger(VkInstance instance, VkDebugUtilsMessengerEXT m) : instance_(instance), handle_(m) {}
    ~UniqueMessenger() {
        if (handle_ == VK_NULL_HANDLE) return;
        auto destroy = reinterpret_cast<PFN_vkDestroyDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(instance_, "vkDestroyDebugUtilsMessengerEXT"));
        if (destroy != nullptr) destroy(instance_, handle_, nullptr);
    }
    UniqueMessenger(UniqueMessenger&&) = delete;
    UniqueMessenger& operator=(UniqueMessenger&&) = delete;

private:
    VkInstance instance_ = VK_NULL_HANDLE;
    VkDebugUtilsMessengerEXT handle_ = VK_NULL_HANDLE;
};

// ---------------------------------------------------------------------------
// Memory: blocks sub-allocated by a bump pointer; a block whose pieces are all
// released starts again from its beginning, and spare empty blocks are freed.

struct MemoryBlock {
    UniqueMemory memory;
    VkDeviceSize size = 0;
    VkDeviceSize used = 0;
    std::uint32_t live = 0;
    void* mapped = nullptr;
};

class MemoryPools;

struct MemoryPiece {
    MemoryPools* pools = nullptr;
    std::uint32_t pool = 0;
    std::size_t block = 0;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    VkDeviceSize offset = 0;
    void* mapped = nullptr;
};

class MemoryPools {
public:
    void init(VkDevice device, VkPhysicalDevice physical) {
        device_ = device;
        vkGetPhysicalDeviceMemoryProperties(physical, &properties_);
    }

    // `linear`: buffers and images never share a block, so the buffer-image
    // granularity never matters.
    std::expected<MemoryPiece, std::string> allocate(const VkMemoryRequirements& req,
                                                     VkMemoryPropertyFlags wanted,
                                                     VkMemoryPropertyFlags preferred, bool linear) {
        auto type = find_type(req.memoryTypeBits, wanted | preferred);
        if (!type) type = find_type(req.memoryTypeBits, wanted);
        if (!type) return std::unexpected(std::string("no suitable GPU memory type"));
        const std::uint32_t key = *type * 2 + (linear ? 1 : 0);
        auto& blocks = pools_[key];
        const bool host = (properties_.memoryTypes[*type].propertyFlags &
                           VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT) != 0;
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            auto& b = blocks[i];
            if (!b.memory) continue;
            const VkDeviceSize offset = (b.used + req.alignment - 1) / req.alignment * req.alignment;
            if (offset + req.size <= b.size) {
                b.used = offset + req.size;
                ++b.live;
                return MemoryPiece{this, key, i, b.memory.get(), offset,
                                   b.mapped ? static_cast<char*>(b.mapped) + offset : nullptr};
            }
        }
        MemoryBlock block;
        block.size = std::max(kBlockSize, req.size);
        VkMemoryAllocateInfo info{VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO};
        info.allocationSize = block.size;
        info.memoryTypeIndex = *type;
        VkDeviceMemory memory = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS) {
            return std::unexpected(vk_error("GPU memory allocation", r));
        }
        block.memory = UniqueMemory(device_, memory);
        if (host) {
            if (VkResult r = vkMapMemory(device_, memory, 0, VK_WHOLE_SIZE, 0, &block.mapped);
                r != VK_SUCCESS) {
                return std::unexpected(vk_error("mapping GPU memory", r));
            }
        }
        block.used = req.size;
        block.live = 1;
        std::size_t index = blocks.size();
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            if (!blocks[i].memory) {
                index = i;
                break;
            }
        }
        if (index == blocks.size()) blocks.emplace_back();
        blocks[index] = std::move(block);
        return MemoryPiece{this, key, index, memory, 0, blocks[index].mapped};
    }

    void release(const MemoryPiece& piece) {
        auto& blocks = pools_[piece.pool];
        auto& b = blocks[piece.block];
        if (--b.live > 0) return;
        b.used = 0;
        // Keep one empty block per pool for the next allocation; free the others.
        std::size_t empty = 0;
        for (const auto& other : blocks) empty += (other.memory && other.live == 0) ? 1 : 0;
        if (empty > 1) {
            if (b.mapped) vkUnmapMemory(device_, b.memory.get());
            b = MemoryBlock{};
        }
    }

    void destroy_all() {
        for (auto& [key, blocks] : pools_) {
            for (auto& b : blocks) {
                if (b.mapped) vkUnmapMemory(device_, b.memory.get());
                b = MemoryBlock{};
            }
        }
        pools_.clear();
    }

    std::size_t block_count() const {
        std::size_t n = 0;
        for (const auto& [key, blocks] : pools_)
            for (const auto& b : blocks) n += b.memory ? 1 : 0;
        return n;
    }

private:
    std::optional<std::uint32_t> find_type(std::uint32_t bits, VkMemoryPropertyFlags flags) const {
        for (std::uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
            if ((bits & (1U << i)) && (properties_.memoryTypes[i].propertyFlags & flags) == flags) return i;
        }
        return std::nullopt;
    }

    VkDevice device_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties properties_{};
    std::map<std::uint32_t, std::vector<MemoryBlock>> pools_;
};

// Returns its piece to the pool when it goes out of scope.
class PooledMemory {
public:
    PooledMemory() = default;
    explicit PooledMemory(MemoryPiece p) : piece_(p) {}
    ~PooledMemory() { reset(); }
    PooledMemory(PooledMemory&& o) noexcept : piece_(std::exchange(o.piece_, MemoryPiece{})) {}
    PooledMemory& operator=(PooledMemory&& o) noexcept {
        if (this != &o) {
            reset();
            piece_ = std::exchange(o.piece_, MemoryPiece{});
        }
        return *this;
    }
    void reset() {
        if (piece_.pools != nullptr) piece_.pools->release(piece_);
        piece_ = MemoryPiece{};
    }
    const MemoryPiece& piece() const { return piece_; }

private:
    MemoryPiece piece_;
};

struct GpuBuffer {
    // Declared memory first so that the buffer is destroyed before its memory returns.
    PooledMemory memory;
    UniqueBuffer buffer;
    VkDeviceSize size = 0;
    void* mapped() const { return memory.piece().mapped; }
};

struct GpuImage {
    PooledMemory memory;
    UniqueImage image;
    UniqueImageView view;
};

// ---------------------------------------------------------------------------

std::string_view device_type_of(VkPhysicalDeviceType t, GpuDeviceType& out) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: out = GpuDeviceType::IntegratedGpu; break;
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: out = GpuDeviceType::DiscreteGpu; break;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: out = GpuDeviceType::VirtualGpu; break;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: out = GpuDeviceType::Cpu; break;
        default: out = GpuDeviceType::Other; break;
    }
    return device_type_name(out);
}

int adapter_rank(VkPhysicalDeviceType t) {
    switch (t) {
        case VK_PHYSICAL_DEVICE_TYPE_DISCRETE_GPU: return 4;
        case VK_PHYSICAL_DEVICE_TYPE_INTEGRATED_GPU: return 3;
        case VK_PHYSICAL_DEVICE_TYPE_VIRTUAL_GPU: return 2;
        case VK_PHYSICAL_DEVICE_TYPE_CPU: return 1;
        default: return 0;
    }
}

VKAPI_ATTR VkBool32 VKAPI_CALL on_validation_message(VkDebugUtilsMessageSeverityFlagBitsEXT severity,
                                                     VkDebugUtilsMessageTypeFlagsEXT,
                                                     const VkDebugUtilsMessengerCallbackDataEXT* data,
                                                     void*) {
    if (severity & VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT) {
        g_validation_errors.fetch_add(1);
        std::fprintf(stderr, "vulkan validation: %s\n", data && data->pMessage ? data->pMessage : "?");
    }
    return VK_FALSE;
}

bool has_device_extension(VkPhysicalDevice device, const char* name) {
    std::uint32_t count = 0;
    vkEnumerateDeviceExtensionProperties(device, nullptr, &count, nullptr);
    std::vector<VkExtensionProperties> extensions(count);
    if (count > 0) vkEnumerateDeviceExtensionProperties(device, nullptr, &count, extensions.data());
    for (const auto& e : extensions) {
        if (std::strcmp(e.extensionName, name) == 0) return true;
    }
    return false;
}

bool env_names_validation_layer() {
    const char* layers = std::getenv("VK_INSTANCE_LAYERS");
    return layers != nullptr && std::strstr(layers, "VK_LAYER_KHRONOS_validation") != nullptr;
}

VkFormat vk_format(TargetFormat f) {
    return f == TargetFormat::Bgra8Unorm ? VK_FORMAT_B8G8R8A8_UNORM : VK_FORMAT_R8G8B8A8_UNORM;
}

VkSampleCountFlagBits vk_samples(std::uint32_t n) {
    return n == 4 ? VK_SAMPLE_COUNT_4_BIT : VK_SAMPLE_COUNT_1_BIT;
}

// The frame data every draw reads (std140, matches shaders/frame.glsl).
struct FrameUniforms {
    float view_projection[16];
    float eye[4];
    float background[4];
    std::uint32_t light_count[4];
    float light_position[kMaxLights][4];
    float light_colour[kMaxLights][4];
};

struct FacePush {
    float model[16];
    float albedo[4];
    float params[4];
};
struct LinePush {
    float model[16];
    float colour[4];
};
static_assert(sizeof(FacePush) == 96 && sizeof(LinePush) == 80);

void to_floats(const Mat4& m, float out[16]) {
    for (int c = 0; c < 4; ++c)
        for (int r = 0; r < 4; ++r) out[c * 4 + r] = static_cast<float>(m.m[c][r]);
}

// Pipelines and render pass for one colour format and sample count.
struct PipelineSet {
    UniqueRenderPass render_pass;
    UniquePipeline faces_culled;
    UniquePipeline faces_unculled;
    UniquePipeline lines;
    // The same pass ending in the layout for presentation; compatible with the
    // pipelines above, made when a window target first needs it.
    UniqueRenderPass present_pass;
};

// The stretching blit into images of one format, ending in one layout: a
// pass of one colour attachment of one sample, cleared, and the pipeline
// that draws the full-viewport triangle in it.
struct BlitPipeline {
    UniqueRenderPass pass;
    UniquePipeline pipeline;
};

struct FrameSlot {
    VkCommandBuffer commands = VK_NULL_HANDLE;
    UniqueFence fence;
    GpuBuffer uniforms;
    VkDescriptorSet descriptors = VK_NULL_HANDLE;
    // Signalled when the window image this frame draws into is ready.
    UniqueSemaphore image_ready;
    bool pending = false;
};

}  // namespace

// ---------------------------------------------------------------------------

struct RenderDevice::Impl {
    // Declaration order is destruction order reversed: the instance goes last.
    UniqueInstance instance;
    std::unique_ptr<UniqueMessenger> messenger;
    UniqueSurface surface;
    VkPhysicalDevice physical = VK_NULL_HANDLE;
    UniqueDevice device;
    VkQueue queue = VK_NULL_HANDLE;
    std::uint32_t queue_family = 0;
    AdapterInfo adapter;
    VkSampleCountFlags sample_counts = VK_SAMPLE_COUNT_1_BIT;
    // The adapter can bound a depth bias (faces step back only then).
    bool depth_bias_clamp = false;
    std::uint32_t max_target_width = 0;
    std::uint32_t max_target_height = 0;
    VkFormat depth_format = VK_FORMAT_D32_SFLOAT;

    MemoryPools memory;
    UniqueCommandPool command_pool;
    UniqueDescriptorSetLayout set_layout;
    UniquePipelineLayout pipeline_layout;
    UniqueDescriptorPool descriptor_pool;
    UniqueShaderModule faces_vert, faces_frag, lines_vert, lines_frag;
    std::map<std::pair<VkFormat, std::uint32_t>, PipelineSet> pipelines;
    // The downscale blit: its shaders, the linear sampler, the layout of its
    // one set (picture, sampler) and the pool its sets come from.
    UniqueShaderModule downscale_vert, downscale_frag;
    UniqueSampler downscale_sampler;
    UniqueDescriptorSetLayout downscale_set_layout;
    UniquePipelineLayout downscale_layout;
    UniqueDescriptorPool downscale_pool;
    std::map<std::pair<VkFormat, VkImageLayout>, BlitPipeline> blit_pipelines;
    std::array<FrameSlot, kFramesInFlight> frames;
    std::uint32_t next_frame = 0;

    ~Impl() {
        if (device.get() != VK_NULL_HANDLE) vkDeviceWaitIdle(device.get());
        // Children of the device first, in reverse order of creation.
        for (auto& f : frames) {
            f.uniforms = GpuBuffer{};
            f.fence.reset();
            f.image_ready.reset();
        }
        pipelines.clear();
        blit_pipelines.clear();
        downscale_pool.reset();
        downscale_layout.reset();
        downscale_set_layout.reset();
        downscale_sampler.reset();
        downscale_vert.reset();
        downscale_frag.reset();
        faces_vert.reset();
        faces_frag.reset();
        lines_vert.reset();
        lines_frag.reset();
        descriptor_pool.reset();
        pipeline_layout.reset();
        set_layout.reset();
        command_pool.reset();
        memory.destroy_all();
    }

    VkDevice dev() const { return device.get(); }

    std::expected<GpuBuffer, std::string> make_buffer(VkDeviceSize size, VkBufferUsageFlags usage,
                                                      bool host_visible) {
        GpuBuffer out;
        out.size = size;
        VkBufferCreateInfo info{VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO};
        info.size = std::max<VkDeviceSize>(size, 4);
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        VkBuffer buffer = VK_NULL_HANDLE;
        if (VkResult r = vkCreateBuffer(dev(), &info, nullptr, &buffer); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a GPU buffer", r));
        }
        out.buffer = UniqueBuffer(dev(), buffer);
        VkMemoryRequirements req;
        vkGetBufferMemoryRequirements(dev(), buffer, &req);
        auto piece = host_visible
                         ? memory.allocate(req, VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT |
                                                    VK_MEMORY_PROPERTY_HOST_COHERENT_BIT,
                                           VK_MEMORY_PROPERTY_HOST_CACHED_BIT, true)
                         : memory.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, true);
        if (!piece) return std::unexpected(piece.error());
        // The buffer must be released before its memory: reorder by moving.
        GpuBuffer result;
        result.size = size;
        result.memory = PooledMemory(*piece);
        result.buffer = std::move(out.buffer);
        if (VkResult r = vkBindBufferMemory(dev(), buffer, piece->memory, piece->offset); r != VK_SUCCESS) {
            return std::unexpected(vk_error("binding GPU memory", r));
        }
        return result;
    }

    std::expected<GpuImage, std::string> make_image(std::uint32_t width, std::uint32_t height,
                                                    VkFormat format, VkSampleCountFlagBits samples,
                                                    VkImageUsageFlags usage, VkImageAspectFlags aspect) {
        GpuImage out;
        VkImageCreateInfo info{VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO};
        info.imageType = VK_IMAGE_TYPE_2D;
        info.format = format;
        info.extent = {width, height, 1};
        info.mipLevels = 1;
        info.arrayLayers = 1;
        info.samples = samples;
        info.tiling = VK_IMAGE_TILING_OPTIMAL;
        info.usage = usage;
        info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
        VkImage image = VK_NULL_HANDLE;
        if (VkResult r = vkCreateImage(dev(), &info, nullptr, &image); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a GPU image", r));
        }
        UniqueImage owned(dev(), image);
        VkMemoryRequirements req;
        vkGetImageMemoryRequirements(dev(), image, &req);
        auto piece = memory.allocate(req, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT, 0, false);
        if (!piece) return std::unexpected(piece.error());
        out.memory = PooledMemory(*piece);
        out.image = std::move(owned);
        if (VkResult r = vkBindImageMemory(dev(), image, piece->memory, piece->offset); r != VK_SUCCESS) {
            return std::unexpected(vk_error("binding GPU memory", r));
        }
        VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
        view.image = image;
        view.viewType = VK_IMAGE_VIEW_TYPE_2D;
        view.format = format;
        view.subresourceRange = {aspect, 0, 1, 0, 1};
        VkImageView handle = VK_NULL_HANDLE;
        if (VkResult r = vkCreateImageView(dev(), &view, nullptr, &handle); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating an image view", r));
        }
        out.view = UniqueImageView(dev(), handle);
        return out;
    }

    // A one-time command buffer, submitted and waited for.
    template <typename Record>
    std::expected<void, std::string> submit_and_wait(Record&& record) {
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = command_pool.get();
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        VkCommandBuffer cmd = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateCommandBuffers(dev(), &alloc, &cmd); r != VK_SUCCESS) {
            return std::unexpected(vk_error("allocating a command buffer", r));
        }
        struct FreeCmd {
            Impl* self;
            VkCommandBuffer cmd;
            ~FreeCmd() { vkFreeCommandBuffers(self->dev(), self->command_pool.get(), 1, &cmd); }
        } free_cmd{this, cmd};
        VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
        begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
        vkBeginCommandBuffer(cmd, &begin);
        record(cmd);
        if (VkResult r = vkEndCommandBuffer(cmd); r != VK_SUCCESS) {
            return std::unexpected(vk_error("recording commands", r));
        }
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        VkFence fence = VK_NULL_HANDLE;
        if (VkResult r = vkCreateFence(dev(), &fence_info, nullptr, &fence); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a fence", r));
        }
        UniqueFence owned_fence(dev(), fence);
        VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
        submit.commandBufferCount = 1;
        submit.pCommandBuffers = &cmd;
        if (VkResult r = vkQueueSubmit(queue, 1, &submit, fence); r != VK_SUCCESS) {
            return std::unexpected(vk_error("submitting to the GPU", r));
        }
        if (VkResult r = vkWaitForFences(dev(), 1, &fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
            return std::unexpected(vk_error("waiting for the GPU", r));
        }
        return {};
    }

    std::expected<void, std::string> wait_frames() {
        for (auto& f : frames) {
            if (!f.pending) continue;
            VkFence fence = f.fence.get();
            if (VkResult r = vkWaitForFences(dev(), 1, &fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
                return std::unexpected(vk_error("waiting for the GPU", r));
            }
            f.pending = false;
        }
        return {};
    }

    std::expected<UniqueShaderModule, std::string> make_shader(std::span<const std::uint32_t> code) {
        VkShaderModuleCreateInfo info{VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO};
        info.codeSize = code.size_bytes();
        info.pCode = code.data();
        VkShaderModule module = VK_NULL_HANDLE;
        if (VkResult r = vkCreateShaderModule(dev(), &info, nullptr, &module); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a shader module", r));
        }
        return UniqueShaderModule(dev(), module);
    }

    std::expected<PipelineSet*, std::string> pipeline_set(VkFormat format, std::uint32_t samples);
    std::expected<BlitPipeline*, std::string> blit_pipeline(VkFormat format, VkImageLayout final_layout);
    std::expected<void, std::string> init_downscale();
    std::expected<void, std::string> init(const RenderDeviceOptions& options);
};

namespace {

// A one-sample colour attachment that keeps what is drawn in it.
VkAttachmentDescription stored_colour_attachment(VkFormat format, VkAttachmentLoadOp load,
                                                 VkImageLayout initial_layout, VkImageLayout final_layout) {
    VkAttachmentDescription c{};
    c.format = format;
    c.samples = VK_SAMPLE_COUNT_1_BIT;
    c.loadOp = load;
    c.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
    c.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    c.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    c.initialLayout = initial_layout;
    c.finalLayout = final_layout;
    return c;
}

std::expected<UniqueRenderPass, std::string> create_render_pass(VkDevice device,
                                                                std::span<const VkAttachmentDescription> attachments,
                                                                const VkSubpassDescription& subpass,
                                                                std::span<const VkSubpassDependency> deps) {
    VkRenderPassCreateInfo info{VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO};
    info.attachmentCount = static_cast<std::uint32_t>(attachments.size());
    info.pAttachments = attachments.data();
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    info.dependencyCount = static_cast<std::uint32_t>(deps.size());
    info.pDependencies = deps.data();
    VkRenderPass pass = VK_NULL_HANDLE;
    if (VkResult r = vkCreateRenderPass(device, &info, nullptr, &pass); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a render pass", r));
    }
    return UniqueRenderPass(device, pass);
}

std::expected<UniqueFramebuffer, std::string> create_framebuffer(VkDevice device, VkRenderPass pass,
                                                                 std::span<const VkImageView> views,
                                                                 std::uint32_t width, std::uint32_t height) {
    VkFramebufferCreateInfo fb{VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO};
    fb.renderPass = pass;
    fb.attachmentCount = static_cast<std::uint32_t>(views.size());
    fb.pAttachments = views.data();
    fb.width = width;
    fb.height = height;
    fb.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    if (VkResult r = vkCreateFramebuffer(device, &fb, nullptr, &framebuffer); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a framebuffer", r));
    }
    return UniqueFramebuffer(device, framebuffer);
}

// The views of a scene framebuffer in the order of make_render_pass's
// attachments: with multisampling the resolve target comes last.
std::vector<VkImageView> scene_attachments(std::uint32_t samples, VkImageView multisampled, VkImageView depth,
                                           VkImageView colour) {
    if (samples > 1) return {multisampled, depth, colour};
    return {colour, depth};
}

std::expected<UniqueRenderPass, std::string> make_render_pass(VkDevice device, VkFormat colour,
                                                              VkFormat depth, std::uint32_t samples,
                                                              VkImageLayout final_layout) {
    const bool msaa = samples > 1;
    std::vector<VkAttachmentDescription> attachments;
    VkAttachmentDescription c{};
    c.format = colour;
    c.samples = vk_samples(samples);
    c.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    c.storeOp = msaa ? VK_ATTACHMENT_STORE_OP_DONT_CARE : VK_ATTACHMENT_STORE_OP_STORE;
    c.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    c.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    c.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    c.finalLayout = msaa ? VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL : final_layout;
    attachments.push_back(c);
    VkAttachmentDescription d{};
    d.format = depth;
    d.samples = vk_samples(samples);
    d.loadOp = VK_ATTACHMENT_LOAD_OP_CLEAR;
    d.storeOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    d.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
    d.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
    d.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    d.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
    attachments.push_back(d);
    if (msaa) {
        attachments.push_back(stored_colour_attachment(colour, VK_ATTACHMENT_LOAD_OP_DONT_CARE,
                                                       VK_IMAGE_LAYOUT_UNDEFINED, final_layout));
    }
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkAttachmentReference depth_ref{1, VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
    VkAttachmentReference resolve_ref{2, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    subpass.pDepthStencilAttachment = &depth_ref;
    subpass.pResolveAttachments = msaa ? &resolve_ref : nullptr;
    std::array<VkSubpassDependency, 2> deps{};
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                           VK_PIPELINE_STAGE_LATE_FRAGMENT_TESTS_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT |
                           VK_PIPELINE_STAGE_EARLY_FRAGMENT_TESTS_BIT;
    deps[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_DEPTH_STENCIL_ATTACHMENT_WRITE_BIT;
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // The same for the pass that ends in the presentation layout, so that both
    // passes stay compatible with one set of pipelines; presentation itself
    // waits on a semaphore signalled after the whole submission.
    deps[1].dstStageMask = VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT;
    return create_render_pass(device, attachments, subpass, deps);
}

// The pass another painter draws in over a finished window image: one colour
// attachment of one sample, loaded as the scene left it (ready for
// presentation) and handed back in the same layout.
std::expected<UniqueRenderPass, std::string> make_overlay_pass(VkDevice device, VkFormat colour) {
    const VkAttachmentDescription c = stored_colour_attachment(
        colour, VK_ATTACHMENT_LOAD_OP_LOAD, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    // The scene's pass (its resolve included) has finished writing the image.
    VkSubpassDependency dep{};
    dep.srcSubpass = VK_SUBPASS_EXTERNAL;
    dep.dstSubpass = 0;
    dep.srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    dep.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    dep.dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    return create_render_pass(device, {&c, 1}, subpass, {&dep, 1});
}

struct PipelineDesc {
    VkShaderModule vert;
    VkShaderModule frag;
    bool lines;
    bool cull;
    bool depth_bias = false;
};

// Faces step back by their own depth slope (at most this much), so that an
// edge drawn on a face wins on every sample of its pixels, also where the
// face is seen at a grazing angle; the lines' own small offset covers the
// rest. The bound keeps faces near the far plane from being pushed past it.
constexpr float kFaceDepthBiasSlope = 1.0f;
constexpr float kFaceDepthBiasClamp = 1.0e-3f;

// What every pipeline of ours shares: a vertex and a fragment stage entered
// at "main", one viewport and scissor set when drawing, one colour attachment
// written whole without blending, subpass 0. `depth_test` adds a less-than
// depth test that writes depth.
std::expected<UniquePipeline, std::string> assemble_pipeline(
    VkDevice device, VkPipelineLayout layout, VkRenderPass pass, VkShaderModule vert, VkShaderModule frag,
    const VkPipelineVertexInputStateCreateInfo& vertex_input, VkPrimitiveTopology topology,
    const VkPipelineRasterizationStateCreateInfo& raster, VkSampleCountFlagBits samples, bool depth_test) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    stages[0].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[0].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[0].module = vert;
    stages[0].pName = "main";
    stages[1].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[1].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
    stages[1].module = frag;
    stages[1].pName = "main";

    VkPipelineInputAssemblyStateCreateInfo assembly{VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO};
    assembly.topology = topology;

    VkPipelineViewportStateCreateInfo viewport{VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO};
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineMultisampleStateCreateInfo multisample{VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO};
    multisample.rasterizationSamples = samples;

    VkPipelineDepthStencilStateCreateInfo depth{VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO};
    depth.depthTestEnable = VK_TRUE;
    depth.depthWriteEnable = VK_TRUE;
    depth.depthCompareOp = VK_COMPARE_OP_LESS;

    VkPipelineColorBlendAttachmentState blend_attachment{};
    blend_attachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                      VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend{VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO};
    blend.attachmentCount = 1;
    blend.pAttachments = &blend_attachment;

    VkDynamicState dynamic_states[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic{VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO};
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamic_states;

    VkGraphicsPipelineCreateInfo info{VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO};
    info.stageCount = 2;
    info.pStages = stages;
    info.pVertexInputState = &vertex_input;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = depth_test ? &depth : nullptr;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = layout;
    info.renderPass = pass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a pipeline", r));
    }
    return UniquePipeline(device, pipeline);
}

std::expected<UniquePipeline, std::string> make_pipeline(VkDevice device, VkPipelineLayout layout,
                                                         VkRenderPass pass, std::uint32_t samples,
                                                         const PipelineDesc& desc) {
    VkVertexInputBindingDescription binding{0, desc.lines ? 12U : 32U, VK_VERTEX_INPUT_RATE_VERTEX};
    std::vector<VkVertexInputAttributeDescription> attributes;
    attributes.push_back({0, 0, VK_FORMAT_R32G32B32_SFLOAT, 0});
    if (!desc.lines) {
        attributes.push_back({1, 0, VK_FORMAT_R32G32_SFLOAT, 12});
        attributes.push_back({2, 0, VK_FORMAT_R32G32B32_SFLOAT, 20});
    }
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    vertex_input.vertexBindingDescriptionCount = 1;
    vertex_input.pVertexBindingDescriptions = &binding;
    vertex_input.vertexAttributeDescriptionCount = static_cast<std::uint32_t>(attributes.size());
    vertex_input.pVertexAttributeDescriptions = attributes.data();

    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = desc.cull ? VK_CULL_MODE_BACK_BIT : VK_CULL_MODE_NONE;
    // The projection flips y for the GPU's downward y, which turns the model's
    // counter-clockwise front faces into counter-clockwise ones in framebuffer terms.
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    if (desc.depth_bias) {
        raster.depthBiasEnable = VK_TRUE;
        raster.depthBiasSlopeFactor = kFaceDepthBiasSlope;
        raster.depthBiasClamp = kFaceDepthBiasClamp;
    }

    return assemble_pipeline(device, layout, pass, desc.vert, desc.frag, vertex_input,
                             desc.lines ? VK_PRIMITIVE_TOPOLOGY_LINE_LIST : VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                             raster, vk_samples(samples), true);
}

// The pass of the stretching blit: the whole image is cleared, then the
// picture is drawn into the viewport; it ends in `final_layout`. Compatible
// with the overlay pass, so the window's overlay framebuffers serve it too.
std::expected<UniqueRenderPass, std::string> make_blit_pass(VkDevice device, VkFormat colour,
                                                            VkImageLayout final_layout) {
    const VkAttachmentDescription c =
        stored_colour_attachment(colour, VK_ATTACHMENT_LOAD_OP_CLEAR, VK_IMAGE_LAYOUT_UNDEFINED, final_layout);
    VkAttachmentReference colour_ref{0, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL};
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = 1;
    subpass.pColorAttachments = &colour_ref;
    std::array<VkSubpassDependency, 2> deps{};
    // Earlier work on the image (a read-back, the previous frame) is over,
    // and the window's image is ready (its semaphore waits at this stage).
    deps[0].srcSubpass = VK_SUBPASS_EXTERNAL;
    deps[0].dstSubpass = 0;
    deps[0].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[0].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[0].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    deps[0].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    // What follows (the overlay pass, or a copy for a read-back) sees the result.
    deps[1].srcSubpass = 0;
    deps[1].dstSubpass = VK_SUBPASS_EXTERNAL;
    deps[1].srcStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    deps[1].srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    deps[1].dstStageMask = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT;
    deps[1].dstAccessMask = VK_ACCESS_COLOR_ATTACHMENT_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT |
                            VK_ACCESS_TRANSFER_READ_BIT;
    return create_render_pass(device, {&c, 1}, subpass, deps);
}

// No vertex buffers, a triangle list, no depth, one sample, written without blending.
std::expected<UniquePipeline, std::string> make_blit_pipeline(VkDevice device, VkPipelineLayout layout,
                                                              VkRenderPass pass, VkShaderModule vert,
                                                              VkShaderModule frag) {
    VkPipelineVertexInputStateCreateInfo vertex_input{VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO};
    VkPipelineRasterizationStateCreateInfo raster{VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO};
    raster.polygonMode = VK_POLYGON_MODE_FILL;
    raster.cullMode = VK_CULL_MODE_NONE;
    raster.frontFace = VK_FRONT_FACE_COUNTER_CLOCKWISE;
    raster.lineWidth = 1.0f;
    return assemble_pipeline(device, layout, pass, vert, frag, vertex_input, VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST,
                             raster, VK_SAMPLE_COUNT_1_BIT, false);
}

}  // namespace

std::expected<BlitPipeline*, std::string> RenderDevice::Impl::blit_pipeline(VkFormat format,
                                                                           VkImageLayout final_layout) {
    const auto key = std::make_pair(format, final_layout);
    if (auto it = blit_pipelines.find(key); it != blit_pipelines.end()) return &it->second;
    BlitPipeline blit;
    auto pass = make_blit_pass(dev(), format, final_layout);
    if (!pass) return std::unexpected(pass.error());
    auto pipeline = make_blit_pipeline(dev(), downscale_layout.get(), pass->get(), downscale_vert.get(),
                                       downscale_frag.get());
    if (!pipeline) return std::unexpected(pipeline.error());
    blit.pass = std::move(*pass);
    blit.pipeline = std::move(*pipeline);
    return &blit_pipelines.emplace(key, std::move(blit)).first->second;
}

std::expected<void, std::string> RenderDevice::Impl::init_downscale() {
    VkDevice d = dev();
    auto vert = make_shader(kDownscaleVert);
    if (!vert) return std::unexpected(vert.error());
    auto frag = make_shader(kDownscaleFrag);
    if (!frag) return std::unexpected(frag.error());
    downscale_vert = std::move(*vert);
    downscale_frag = std::move(*frag);

    // Linear both ways, nearest between mip levels, clamped at the edges.
    VkSamplerCreateInfo sampler_info{VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO};
    sampler_info.magFilter = VK_FILTER_LINEAR;
    sampler_info.minFilter = VK_FILTER_LINEAR;
    sampler_info.mipmapMode = VK_SAMPLER_MIPMAP_MODE_NEAREST;
    sampler_info.addressModeU = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler_info.addressModeV = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler_info.addressModeW = VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
    sampler_info.maxLod = 0.0f;
    VkSampler sampler = VK_NULL_HANDLE;
    if (VkResult r = vkCreateSampler(d, &sampler_info, nullptr, &sampler); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a sampler", r));
    }
    downscale_sampler = UniqueSampler(d, sampler);

    std::array<VkDescriptorSetLayoutBinding, 2> bindings{};
    bindings[0].binding = 0;
    bindings[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
    bindings[0].descriptorCount = 1;
    bindings[0].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    bindings[1].binding = 1;
    bindings[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
    bindings[1].descriptorCount = 1;
    bindings[1].stageFlags = VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = static_cast<std::uint32_t>(bindings.size());
    set_info.pBindings = bindings.data();
    VkDescriptorSetLayout dsl = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorSetLayout(d, &set_info, nullptr, &dsl); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a descriptor set layout", r));
    }
    downscale_set_layout = UniqueDescriptorSetLayout(d, dsl);
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &dsl;
    VkPipelineLayout pl = VK_NULL_HANDLE;
    if (VkResult r = vkCreatePipelineLayout(d, &layout_info, nullptr, &pl); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a pipeline layout", r));
    }
    downscale_layout = UniquePipelineLayout(d, pl);
    std::array<VkDescriptorPoolSize, 2> sizes{{{VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE, kMaxStretchedPictures},
                                               {VK_DESCRIPTOR_TYPE_SAMPLER, kMaxStretchedPictures}}};
    VkDescriptorPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    pool_info.flags = VK_DESCRIPTOR_POOL_CREATE_FREE_DESCRIPTOR_SET_BIT;
    pool_info.maxSets = kMaxStretchedPictures;
    pool_info.poolSizeCount = static_cast<std::uint32_t>(sizes.size());
    pool_info.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorPool(d, &pool_info, nullptr, &pool); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a descriptor pool", r));
    }
    downscale_pool = UniqueDescriptorPool(d, pool);
    return {};
}

std::expected<PipelineSet*, std::string> RenderDevice::Impl::pipeline_set(VkFormat format,
                                                                          std::uint32_t samples) {
    const auto key = std::make_pair(format, samples);
    if (auto it = pipelines.find(key); it != pipelines.end()) return &it->second;
    PipelineSet set;
    auto pass = make_render_pass(dev(), format, depth_format, samples,
                                 VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (!pass) return std::unexpected(pass.error());
    set.render_pass = std::move(*pass);
    auto culled = make_pipeline(dev(), pipeline_layout.get(), set.render_pass.get(), samples,
                                {faces_vert.get(), faces_frag.get(), false, true, depth_bias_clamp});
    if (!culled) return std::unexpected(culled.error());
    auto unculled = make_pipeline(dev(), pipeline_layout.get(), set.render_pass.get(), samples,
                                  {faces_vert.get(), faces_frag.get(), false, false, depth_bias_clamp});
    if (!unculled) return std::unexpected(unculled.error());
    auto lines = make_pipeline(dev(), pipeline_layout.get(), set.render_pass.get(), samples,
                               {lines_vert.get(), lines_frag.get(), true, false});
    if (!lines) return std::unexpected(lines.error());
    set.faces_culled = std::move(*culled);
    set.faces_unculled = std::move(*unculled);
    set.lines = std::move(*lines);
    return &pipelines.emplace(key, std::move(set)).first->second;
}

std::expected<void, std::string> RenderDevice::Impl::init(const RenderDeviceOptions& options) {
    // Instance.
    std::uint32_t layer_count = 0;
    vkEnumerateInstanceLayerProperties(&layer_count, nullptr);
    std::vector<VkLayerProperties> layers(layer_count);
    vkEnumerateInstanceLayerProperties(&layer_count, layers.data());
    const bool validation_wanted = options.validation || env_names_validation_layer();
    bool validation = false;
    if (validation_wanted) {
        for (const auto& l : layers) {
            if (std::strcmp(l.layerName, "VK_LAYER_KHRONOS_validation") == 0) validation = true;
        }
    }
    std::vector<const char*> layer_names;
    std::vector<const char*> extensions;
    for (const auto& e : options.instance_extensions) extensions.push_back(e.c_str());
    if (validation) {
        layer_names.push_back("VK_LAYER_KHRONOS_validation");
        extensions.push_back(VK_EXT_DEBUG_UTILS_EXTENSION_NAME);
    }
    VkApplicationInfo app{VK_STRUCTURE_TYPE_APPLICATION_INFO};
    app.pApplicationName = "Morvex";
    app.applicationVersion = VK_MAKE_API_VERSION(0, 0, 16, 0);
    app.pEngineName = "morvex";
    app.apiVersion = VK_API_VERSION_1_2;
    VkDebugUtilsMessengerCreateInfoEXT messenger_info{VK_STRUCTURE_TYPE_DEBUG_UTILS_MESSENGER_CREATE_INFO_EXT};
    messenger_info.messageSeverity = VK_DEBUG_UTILS_MESSAGE_SEVERITY_ERROR_BIT_EXT |
                                     VK_DEBUG_UTILS_MESSAGE_SEVERITY_WARNING_BIT_EXT;
    messenger_info.messageType = VK_DEBUG_UTILS_MESSAGE_TYPE_GENERAL_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_VALIDATION_BIT_EXT |
                                 VK_DEBUG_UTILS_MESSAGE_TYPE_PERFORMANCE_BIT_EXT;
    messenger_info.pfnUserCallback = on_validation_message;
    VkInstanceCreateInfo instance_info{VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO};
    instance_info.pApplicationInfo = &app;
    instance_info.enabledLayerCount = static_cast<std::uint32_t>(layer_names.size());
    instance_info.ppEnabledLayerNames = layer_names.data();
    instance_info.enabledExtensionCount = static_cast<std::uint32_t>(extensions.size());
    instance_info.ppEnabledExtensionNames = extensions.data();
    if (validation) instance_info.pNext = &messenger_info;  // also covers instance creation itself
    VkInstance inst = VK_NULL_HANDLE;
    if (VkResult r = vkCreateInstance(&instance_info, nullptr, &inst); r != VK_SUCCESS) {
        if (r == VK_ERROR_INCOMPATIBLE_DRIVER) return std::unexpected(std::string("Failed to find an appropriate adapter"));
        return std::unexpected(vk_error("creating the Vulkan instance", r));
    }
    instance = UniqueInstance(inst);
    if (validation) {
        auto create = reinterpret_cast<PFN_vkCreateDebugUtilsMessengerEXT>(
            vkGetInstanceProcAddr(inst, "vkCreateDebugUtilsMessengerEXT"));
        VkDebugUtilsMessengerEXT m = VK_NULL_HANDLE;
        if (create != nullptr && create(inst, &messenger_info, nullptr, &m) == VK_SUCCESS) {
            messenger = std::make_unique<UniqueMessenger>(inst, m);
        }
    }

    if (options.surface) {
        auto made = options.surface(inst);
        if (!made || *made == 0) return std::unexpected(std::string("Failed to create `Surface`"));
        surface = UniqueSurface(inst, reinterpret_cast<VkSurfaceKHR>(static_cast<std::uintptr_t>(*made)));
    }

    // Adapter: the best ranked device that offers Vulkan 1.2 and a graphics
    // queue (that can also present to the window surface when there is one).
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(inst, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    if (count > 0) vkEnumeratePhysicalDevices(inst, &count, devices.data());
    int best_rank = -1;
    for (VkPhysicalDevice pd : devices) {
        VkPhysicalDeviceProperties props;
        vkGetPhysicalDeviceProperties(pd, &props);
        if (props.apiVersion < VK_API_VERSION_1_2) continue;
        std::uint32_t qcount = 0;
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, nullptr);
        std::vector<VkQueueFamilyProperties> families(qcount);
        vkGetPhysicalDeviceQueueFamilyProperties(pd, &qcount, families.data());
        if (surface.get() != VK_NULL_HANDLE && !has_device_extension(pd, VK_KHR_SWAPCHAIN_EXTENSION_NAME)) continue;
        std::optional<std::uint32_t> family;
        for (std::uint32_t i = 0; i < qcount; ++i) {
            if (!(families[i].queueFlags & VK_QUEUE_GRAPHICS_BIT)) continue;
            if (surface.get() != VK_NULL_HANDLE) {
                VkBool32 presents = VK_FALSE;
                vkGetPhysicalDeviceSurfaceSupportKHR(pd, i, surface.get(), &presents);
                if (!presents) continue;
            }
            family = i;
            break;
        }
        if (!family) continue;
        const int rank = adapter_rank(props.deviceType);
        if (rank > best_rank) {
            best_rank = rank;
            physical = pd;
            queue_family = *family;
        }
    }
    if (physical == VK_NULL_HANDLE) return std::unexpected(std::string("Failed to find an appropriate adapter"));

    VkPhysicalDeviceDriverProperties driver{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_DRIVER_PROPERTIES};
    VkPhysicalDeviceProperties2 props2{VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2};
    props2.pNext = &driver;
    vkGetPhysicalDeviceProperties2(physical, &props2);
    const auto& props = props2.properties;
    adapter.name = props.deviceName;
    adapter.backend = "Vulkan";
    device_type_of(props.deviceType, adapter.device_type);
    adapter.driver_name = driver.driverName;
    adapter.driver_info = driver.driverInfo;
    sample_counts = props.limits.framebufferColorSampleCounts & props.limits.framebufferDepthSampleCounts;
    max_target_width = std::min(props.limits.maxImageDimension2D, props.limits.maxFramebufferWidth);
    max_target_height = std::min(props.limits.maxImageDimension2D, props.limits.maxFramebufferHeight);

    for (VkFormat f : {VK_FORMAT_D32_SFLOAT, VK_FORMAT_X8_D24_UNORM_PACK32, VK_FORMAT_D16_UNORM}) {
        VkFormatProperties fp;
        vkGetPhysicalDeviceFormatProperties(physical, f, &fp);
        if (fp.optimalTilingFeatures & VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT) {
            depth_format = f;
            break;
        }
    }

    // Device and queue.
    const float priority = 1.0f;
    VkDeviceQueueCreateInfo queue_info{VK_STRUCTURE_TYPE_DEVICE_QUEUE_CREATE_INFO};
    queue_info.queueFamilyIndex = queue_family;
    queue_info.queueCount = 1;
    queue_info.pQueuePriorities = &priority;
    VkPhysicalDeviceFeatures supported{};
    vkGetPhysicalDeviceFeatures(physical, &supported);
    VkPhysicalDeviceFeatures features{};
    features.depthBiasClamp = supported.depthBiasClamp;
    depth_bias_clamp = supported.depthBiasClamp == VK_TRUE;
    VkDeviceCreateInfo device_info{VK_STRUCTURE_TYPE_DEVICE_CREATE_INFO};
    device_info.pEnabledFeatures = &features;
    device_info.queueCreateInfoCount = 1;
    device_info.pQueueCreateInfos = &queue_info;
    const char* swapchain_extension = VK_KHR_SWAPCHAIN_EXTENSION_NAME;
    if (surface.get() != VK_NULL_HANDLE) {
        device_info.enabledExtensionCount = 1;
        device_info.ppEnabledExtensionNames = &swapchain_extension;
    }
    VkDevice d = VK_NULL_HANDLE;
    if (vkCreateDevice(physical, &device_info, nullptr, &d) != VK_SUCCESS) {
        return std::unexpected(std::string("Failed to create device"));
    }
    device = UniqueDevice(d);
    vkGetDeviceQueue(d, queue_family, 0, &queue);
    memory.init(d, physical);

    VkCommandPoolCreateInfo pool_info{VK_STRUCTURE_TYPE_COMMAND_POOL_CREATE_INFO};
    pool_info.flags = VK_COMMAND_POOL_CREATE_RESET_COMMAND_BUFFER_BIT;
    pool_info.queueFamilyIndex = queue_family;
    VkCommandPool pool = VK_NULL_HANDLE;
    if (VkResult r = vkCreateCommandPool(d, &pool_info, nullptr, &pool); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a command pool", r));
    }
    command_pool = UniqueCommandPool(d, pool);

    VkDescriptorSetLayoutBinding binding{};
    binding.binding = 0;
    binding.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    binding.descriptorCount = 1;
    binding.stageFlags = VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT;
    VkDescriptorSetLayoutCreateInfo set_info{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO};
    set_info.bindingCount = 1;
    set_info.pBindings = &binding;
    VkDescriptorSetLayout dsl = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorSetLayout(d, &set_info, nullptr, &dsl); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a descriptor set layout", r));
    }
    set_layout = UniqueDescriptorSetLayout(d, dsl);

    VkPushConstantRange push{VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT, 0, sizeof(FacePush)};
    VkPipelineLayoutCreateInfo layout_info{VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO};
    layout_info.setLayoutCount = 1;
    layout_info.pSetLayouts = &dsl;
    layout_info.pushConstantRangeCount = 1;
    layout_info.pPushConstantRanges = &push;
    VkPipelineLayout pl = VK_NULL_HANDLE;
    if (VkResult r = vkCreatePipelineLayout(d, &layout_info, nullptr, &pl); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a pipeline layout", r));
    }
    pipeline_layout = UniquePipelineLayout(d, pl);

    VkDescriptorPoolSize pool_size{VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, kFramesInFlight};
    VkDescriptorPoolCreateInfo dp_info{VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO};
    dp_info.maxSets = kFramesInFlight;
    dp_info.poolSizeCount = 1;
    dp_info.pPoolSizes = &pool_size;
    VkDescriptorPool dp = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorPool(d, &dp_info, nullptr, &dp); r != VK_SUCCESS) {
        return std::unexpected(vk_error("creating a descriptor pool", r));
    }
    descriptor_pool = UniqueDescriptorPool(d, dp);

    auto fv = make_shader(kFacesVert);
    auto ff = make_shader(kFacesFrag);
    auto lv = make_shader(kLinesVert);
    auto lf = make_shader(kLinesFrag);
    if (!fv) return std::unexpected(fv.error());
    if (!ff) return std::unexpected(ff.error());
    if (!lv) return std::unexpected(lv.error());
    if (!lf) return std::unexpected(lf.error());
    faces_vert = std::move(*fv);
    faces_frag = std::move(*ff);
    lines_vert = std::move(*lv);
    lines_frag = std::move(*lf);

    for (auto& f : frames) {
        VkCommandBufferAllocateInfo alloc{VK_STRUCTURE_TYPE_COMMAND_BUFFER_ALLOCATE_INFO};
        alloc.commandPool = pool;
        alloc.level = VK_COMMAND_BUFFER_LEVEL_PRIMARY;
        alloc.commandBufferCount = 1;
        if (VkResult r = vkAllocateCommandBuffers(d, &alloc, &f.commands); r != VK_SUCCESS) {
            return std::unexpected(vk_error("allocating a command buffer", r));
        }
        VkFenceCreateInfo fence_info{VK_STRUCTURE_TYPE_FENCE_CREATE_INFO};
        VkFence fence = VK_NULL_HANDLE;
        if (VkResult r = vkCreateFence(d, &fence_info, nullptr, &fence); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a fence", r));
        }
        f.fence = UniqueFence(d, fence);
        VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
        VkSemaphore semaphore = VK_NULL_HANDLE;
        if (VkResult r = vkCreateSemaphore(d, &semaphore_info, nullptr, &semaphore); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating a semaphore", r));
        }
        f.image_ready = UniqueSemaphore(d, semaphore);
        auto ubo = make_buffer(sizeof(FrameUniforms), VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT, true);
        if (!ubo) return std::unexpected(ubo.error());
        f.uniforms = std::move(*ubo);
        VkDescriptorSetAllocateInfo ds_alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        ds_alloc.descriptorPool = dp;
        ds_alloc.descriptorSetCount = 1;
        ds_alloc.pSetLayouts = &dsl;
        if (VkResult r = vkAllocateDescriptorSets(d, &ds_alloc, &f.descriptors); r != VK_SUCCESS) {
            return std::unexpected(vk_error("allocating a descriptor set", r));
        }
        VkDescriptorBufferInfo buffer_info{f.uniforms.buffer.get(), 0, sizeof(FrameUniforms)};
        VkWriteDescriptorSet write{VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET};
        write.dstSet = f.descriptors;
        write.dstBinding = 0;
        write.descriptorCount = 1;
        write.descriptorType = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        write.pBufferInfo = &buffer_info;
        vkUpdateDescriptorSets(d, 1, &write, 0, nullptr);
    }
    return init_downscale();
}

// ---------------------------------------------------------------------------
// Render target

struct RenderTarget::Impl {
    std::shared_ptr<RenderDevice::Impl> device;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    TargetFormat format = TargetFormat::Rgba8Unorm;
    GpuImage resolved;      // the single-sample image that is read back
    GpuImage multisampled;  // only with more than one sample
    GpuImage depth;
    UniqueFramebuffer framebuffer;
    PipelineSet* pipelines = nullptr;
    bool rendered = false;
    // Joins the resolved image and the linear sampler for the stretching
    // blit; made the first time the target is stretched.
    VkDescriptorSet picture_set = VK_NULL_HANDLE;

    ~Impl() {
        if (!device) return;
        (void)device->wait_frames();
        if (picture_set != VK_NULL_HANDLE) {
            vkFreeDescriptorSets(device->dev(), device->downscale_pool.get(), 1, &picture_set);
        }
    }

    std::expected<VkDescriptorSet, std::string> picture_descriptors() {
        if (picture_set != VK_NULL_HANDLE) return picture_set;
        auto& dev = *device;
        VkDescriptorSetLayout layout = dev.downscale_set_layout.get();
        VkDescriptorSetAllocateInfo alloc{VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO};
        alloc.descriptorPool = dev.downscale_pool.get();
        alloc.descriptorSetCount = 1;
        alloc.pSetLayouts = &layout;
        VkDescriptorSet set = VK_NULL_HANDLE;
        if (VkResult r = vkAllocateDescriptorSets(dev.dev(), &alloc, &set); r != VK_SUCCESS) {
            return std::unexpected(vk_error("allocating a descriptor set", r));
        }
        VkDescriptorImageInfo image_info{VK_NULL_HANDLE, resolved.view.get(), VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL};
        VkDescriptorImageInfo sampler_info{dev.downscale_sampler.get(), VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
        std::array<VkWriteDescriptorSet, 2> writes{};
        writes[0].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[0].dstSet = set;
        writes[0].dstBinding = 0;
        writes[0].descriptorCount = 1;
        writes[0].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        writes[0].pImageInfo = &image_info;
        writes[1].sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        writes[1].dstSet = set;
        writes[1].dstBinding = 1;
        writes[1].descriptorCount = 1;
        writes[1].descriptorType = VK_DESCRIPTOR_TYPE_SAMPLER;
        writes[1].pImageInfo = &sampler_info;
        vkUpdateDescriptorSets(dev.dev(), static_cast<std::uint32_t>(writes.size()), writes.data(), 0, nullptr);
        picture_set = set;
        return set;
    }
};

RenderTarget::RenderTarget() = default;
RenderTarget::~RenderTarget() = default;
RenderTarget::RenderTarget(RenderTarget&&) noexcept = default;
RenderTarget& RenderTarget::operator=(RenderTarget&&) noexcept = default;
std::uint32_t RenderTarget::width() const { return impl_ ? impl_->width : 0; }
std::uint32_t RenderTarget::height() const { return impl_ ? impl_->height : 0; }
std::uint32_t RenderTarget::sample_count() const { return impl_ ? impl_->samples : 0; }
TargetFormat RenderTarget::format() const { return impl_ ? impl_->format : TargetFormat::Rgba8Unorm; }

std::expected<std::vector<std::uint8_t>, std::string> RenderTarget::read_back() {
    if (!impl_) return std::unexpected(std::string("the render target is empty"));
    auto& dev = *impl_->device;
    if (!impl_->rendered) return std::unexpected(std::string("nothing was rendered into the target"));
    const VkDeviceSize size = static_cast<VkDeviceSize>(impl_->width) * 4 * impl_->height;
    auto buffer = dev.make_buffer(size, VK_BUFFER_USAGE_TRANSFER_DST_BIT, true);
    if (!buffer) return std::unexpected(buffer.error());
    if (buffer->mapped() == nullptr) return std::unexpected(std::string("the read-back buffer could not be mapped"));
    VkImage image = impl_->resolved.image.get();
    VkBuffer dst = buffer->buffer.get();
    const std::uint32_t w = impl_->width;
    const std::uint32_t h = impl_->height;
    auto done = dev.submit_and_wait([&](VkCommandBuffer cmd) {
        VkBufferImageCopy region{};
        region.bufferRowLength = w;
        region.bufferImageHeight = h;
        region.imageSubresource = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 0, 1};
        region.imageExtent = {w, h, 1};
        vkCmdCopyImageToBuffer(cmd, image, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst, 1, &region);
        VkBufferMemoryBarrier barrier{VK_STRUCTURE_TYPE_BUFFER_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_HOST_READ_BIT;
        barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
        barrier.buffer = dst;
        barrier.size = VK_WHOLE_SIZE;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_HOST_BIT, 0, 0,
                             nullptr, 1, &barrier, 0, nullptr);
    });
    if (!done) return std::unexpected(done.error());
    const auto* bytes = static_cast<const std::uint8_t*>(buffer->mapped());
    return std::vector<std::uint8_t>(bytes, bytes + size);
}

// ---------------------------------------------------------------------------
// Scene

namespace {

struct SceneObject {
    ObjectId id = 0;
    bool is_lines = false;
    bool visible = true;
    Mat4 model = Mat4::identity();
    Material material;
    Rgba line_colour;
    GpuBuffer vertices;
    GpuBuffer indices;
    std::uint32_t index_count = 0;
    bool uploaded = false;
};

}  // namespace

struct Scene::Impl {
    std::shared_ptr<RenderDevice::Impl> device;
    SceneSettings settings;
    Camera camera;
    std::vector<Light> lights;
    std::vector<SceneObject> objects;
    std::unordered_map<ObjectId, std::size_t> index;
    ObjectId next_id = 1;
    // Objects added since the last flush: their vertices and indices are
    // written once, straight into mapped staging memory, and copied into
    // device-local buffers by the next flush.
    struct StagingChunk {
        GpuBuffer buffer;
        VkDeviceSize used = 0;
    };
    struct PendingCopy {
        ObjectId id = 0;
        std::size_t chunk = 0;
        VkDeviceSize vertex_offset = 0;
        VkDeviceSize vertex_bytes = 0;
        VkDeviceSize index_offset = 0;
        VkDeviceSize index_bytes = 0;
    };
    std::vector<StagingChunk> staging;
    std::vector<PendingCopy> pending;
    std::optional<std::string> staging_error;

    // Room for `vertex_bytes` then `index_bytes` in one staging chunk.
    std::optional<PendingCopy> reserve(ObjectId id, VkDeviceSize vertex_bytes, VkDeviceSize index_bytes) {
        auto align = [](VkDeviceSize v) { return (v + 15) / 16 * 16; };
        const VkDeviceSize need = align(vertex_bytes) + align(index_bytes);
        if (staging.empty() || staging.back().used + need > staging.back().buffer.size) {
            auto buffer = device->make_buffer(std::max(need, kBlockSize / 2), VK_BUFFER_USAGE_TRANSFER_SRC_BIT, true);
            if (!buffer || buffer->mapped() == nullptr) {
                if (!staging_error) staging_error = buffer ? std::string("the staging buffer could not be mapped") : buffer.error();
                return std::nullopt;
            }
            staging.push_back({std::move(*buffer), 0});
        }
        StagingChunk& chunk = staging.back();
        PendingCopy copy{id, staging.size() - 1, chunk.used, vertex_bytes, chunk.used + align(vertex_bytes), index_bytes};
        chunk.used += need;
        return copy;
    }
    std::uint8_t* staged(const PendingCopy& copy, VkDeviceSize offset) {
        return static_cast<std::uint8_t*>(staging[copy.chunk].buffer.mapped()) + offset;
    }

    ~Impl() {
        if (device) (void)device->wait_frames();
    }

    SceneObject* find(ObjectId id) {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &objects[it->second];
    }
    const SceneObject* find(ObjectId id) const {
        auto it = index.find(id);
        return it == index.end() ? nullptr : &objects[it->second];
    }
    void reindex() {
        index.clear();
        for (std::size_t i = 0; i < objects.size(); ++i) index[objects[i].id] = i;
    }
};

Scene::Scene() = default;
Scene::~Scene() = default;
Scene::Scene(Scene&&) noexcept = default;
Scene& Scene::operator=(Scene&&) noexcept = default;

ObjectId Scene::add_mesh(const MeshData& mesh, const Material& material, const Mat4& model) {
    auto& s = *impl_;
    SceneObject obj;
    obj.id = s.next_id++;
    obj.model = model;
    obj.material = material;
    const MeshLayout layout = mesh_layout(mesh);
    if (auto copy = s.reserve(obj.id, layout.vertices * sizeof(GpuVertex), layout.indices * 4)) {
        write_mesh_vertices(
            mesh, layout,
            std::span(reinterpret_cast<GpuVertex*>(s.staged(*copy, copy->vertex_offset)), layout.vertices),
            std::span(reinterpret_cast<std::uint32_t*>(s.staged(*copy, copy->index_offset)), layout.indices));
        obj.index_count = static_cast<std::uint32_t>(layout.indices);
        s.pending.push_back(*copy);
    }
    s.index[obj.id] = s.objects.size();
    s.objects.push_back(std::move(obj));
    return s.objects.back().id;
}

ObjectId Scene::add_lines(std::span<const Polyline> polylines, Rgba colour, const Mat4& model) {
    auto& s = *impl_;
    SceneObject obj;
    obj.id = s.next_id++;
    obj.is_lines = true;
    obj.model = model;
    obj.line_colour = colour;
    const LineLayout layout = line_layout(polylines);
    if (auto copy = s.reserve(obj.id, layout.points * 3 * sizeof(float), layout.indices * 4)) {
        write_line_vertices(
            polylines,
            std::span(reinterpret_cast<float*>(s.staged(*copy, copy->vertex_offset)), layout.points * 3),
            std::span(reinterpret_cast<std::uint32_t*>(s.staged(*copy, copy->index_offset)), layout.indices));
        obj.index_count = static_cast<std::uint32_t>(layout.indices);
        s.pending.push_back(*copy);
    }
    s.index[obj.id] = s.objects.size();
    s.objects.push_back(std::move(obj));
    return s.objects.back().id;
}

namespace {

void write_segment_vertices(std::span<const LineSegment> segments, std::span<float> points,
                            std::span<std::uint32_t> indices) {
    for (std::size_t i = 0; i < segments.size(); ++i) {
        for (std::size_t k = 0; k < 2; ++k) {
            const Vec3& p = segments[i][k];
            points[6 * i + 3 * k + 0] = static_cast<float>(p.x);
            points[6 * i + 3 * k + 1] = static_cast<float>(p.y);
            points[6 * i + 3 * k + 2] = static_cast<float>(p.z);
            indices[2 * i + k] = static_cast<std::uint32_t>(2 * i + k);
        }
    }
}

// Stages the segments as the object's next geometry; its index count is 0
// when the staging memory could not be had.
void stage_segments(Scene::Impl& s, SceneObject& obj, std::span<const LineSegment> segments) {
    obj.index_count = 0;
    const std::size_t points = 2 * segments.size();
    if (auto copy = s.reserve(obj.id, points * 3 * sizeof(float), points * 4)) {
        write_segment_vertices(
            segments, std::span(reinterpret_cast<float*>(s.staged(*copy, copy->vertex_offset)), points * 3),
            std::span(reinterpret_cast<std::uint32_t*>(s.staged(*copy, copy->index_offset)), points));
        obj.index_count = static_cast<std::uint32_t>(points);
        s.pending.push_back(*copy);
    }
}

}  // namespace

ObjectId Scene::add_segments(std::span<const LineSegment> segments, Rgba colour, const Mat4& model) {
    auto& s = *impl_;
    SceneObject obj;
    obj.id = s.next_id++;
    obj.is_lines = true;
    obj.model = model;
    obj.line_colour = colour;
    stage_segments(s, obj, segments);
    s.index[obj.id] = s.objects.size();
    s.objects.push_back(std::move(obj));
    return s.objects.back().id;
}

bool Scene::set_segments(ObjectId id, std::span<const LineSegment> segments) {
    auto& s = *impl_;
    SceneObject* obj = s.find(id);
    if (obj == nullptr || !obj->is_lines) return false;
    // A frame in flight may still read the old buffers, which the next flush replaces.
    (void)s.device->wait_frames();
    std::erase_if(s.pending, [id](const auto& p) { return p.id == id; });
    stage_segments(s, *obj, segments);
    // Until the flush the object draws nothing rather than mixing old buffers with the new count.
    obj->uploaded = false;
    return true;
}

bool Scene::remove(ObjectId id) {
    auto& s = *impl_;
    auto it = s.index.find(id);
    if (it == s.index.end()) return false;
    // A frame in flight may still read the object's buffers.
    (void)s.device->wait_frames();
    s.objects.erase(s.objects.begin() + static_cast<std::ptrdiff_t>(it->second));
    std::erase_if(s.pending, [id](const auto& p) { return p.id == id; });
    s.reindex();
    return true;
}

void Scene::clear() {
    auto& s = *impl_;
    (void)s.device->wait_frames();
    s.objects.clear();
    s.index.clear();
    s.pending.clear();
    s.staging.clear();
    s.staging_error.reset();
}

bool Scene::contains(ObjectId id) const { return impl_->find(id) != nullptr; }
std::size_t Scene::object_count() const { return impl_->objects.size(); }
std::size_t Scene::mesh_count() const {
    return static_cast<std::size_t>(std::count_if(impl_->objects.begin(), impl_->objects.end(),
                                                  [](const SceneObject& o) { return !o.is_lines; }));
}
std::size_t Scene::line_count() const { return object_count() - mesh_count(); }

bool Scene::set_visible(ObjectId id, bool visible) {
    auto* o = impl_->find(id);
    if (!o) return false;
    o->visible = visible;
    return true;
}
std::optional<bool> Scene::visible(ObjectId id) const {
    const auto* o = impl_->find(id);
    return o ? std::optional<bool>(o->visible) : std::nullopt;
}
bool Scene::set_model_matrix(ObjectId id, const Mat4& model) {
    auto* o = impl_->find(id);
    if (!o) return false;
    o->model = model;
    return true;
}
bool Scene::set_material(ObjectId id, const Material& material) {
    auto* o = impl_->find(id);
    if (!o || o->is_lines) return false;
    o->material = material;
    return true;
}
std::optional<Material> Scene::material(ObjectId id) const {
    const auto* o = impl_->find(id);
    if (!o || o->is_lines) return std::nullopt;
    return o->material;
}
bool Scene::set_line_colour(ObjectId id, Rgba colour) {
    auto* o = impl_->find(id);
    if (!o || !o->is_lines) return false;
    o->line_colour = colour;
    return true;
}
const Camera& Scene::camera() const { return impl_->camera; }
void Scene::set_camera(const Camera& camera) { impl_->camera = camera; }
const std::vector<Light>& Scene::lights() const { return impl_->lights; }
void Scene::set_lights(std::vector<Light> lights) { impl_->lights = std::move(lights); }
Rgba Scene::background() const { return impl_->settings.background; }
void Scene::set_background(Rgba colour) { impl_->settings.background = colour; }
std::uint32_t Scene::sample_count() const { return impl_->settings.sample_count; }

std::expected<void, std::string> Scene::flush_uploads() {
    auto& s = *impl_;
    auto& dev = *s.device;
    // Whatever happens, the staged data is spent after this call.
    struct Spend {
        Scene::Impl& s;
        ~Spend() {
            s.pending.clear();
            s.staging.clear();
            s.staging_error.reset();
        }
    } spend{s};
    if (s.staging_error) return std::unexpected(*s.staging_error);
    if (s.pending.empty()) return {};
    struct Copy {
        VkBuffer src;
        VkBuffer dst;
        VkDeviceSize src_offset;
        VkDeviceSize size;
    };
    std::vector<Copy> copies;
    copies.reserve(2 * s.pending.size());
    for (const auto& p : s.pending) {
        SceneObject* obj = s.find(p.id);
        if (obj == nullptr) continue;
        auto vb = dev.make_buffer(p.vertex_bytes, VK_BUFFER_USAGE_VERTEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
        if (!vb) return std::unexpected(vb.error());
        auto ib = dev.make_buffer(p.index_bytes, VK_BUFFER_USAGE_INDEX_BUFFER_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT, false);
        if (!ib) return std::unexpected(ib.error());
        const VkBuffer src = s.staging[p.chunk].buffer.buffer.get();
        if (p.vertex_bytes > 0) copies.push_back({src, vb->buffer.get(), p.vertex_offset, p.vertex_bytes});
        if (p.index_bytes > 0) copies.push_back({src, ib->buffer.get(), p.index_offset, p.index_bytes});
        obj->vertices = std::move(*vb);
        obj->indices = std::move(*ib);
    }
    // One submission for the whole batch.
    auto done = dev.submit_and_wait([&](VkCommandBuffer cmd) {
        for (const auto& c : copies) {
            VkBufferCopy region{c.src_offset, 0, c.size};
            vkCmdCopyBuffer(cmd, c.src, c.dst, 1, &region);
        }
        VkMemoryBarrier barrier{VK_STRUCTURE_TYPE_MEMORY_BARRIER};
        barrier.srcAccessMask = VK_ACCESS_TRANSFER_WRITE_BIT;
        barrier.dstAccessMask = VK_ACCESS_VERTEX_ATTRIBUTE_READ_BIT | VK_ACCESS_INDEX_READ_BIT;
        vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TRANSFER_BIT, VK_PIPELINE_STAGE_VERTEX_INPUT_BIT, 0,
                             1, &barrier, 0, nullptr, 0, nullptr);
    });
    if (!done) return std::unexpected(done.error());
    for (const auto& p : s.pending) {
        if (SceneObject* obj = s.find(p.id)) obj->uploaded = true;
    }
    return {};
}

// ---------------------------------------------------------------------------
// Device

RenderDevice::RenderDevice() = default;
RenderDevice::~RenderDevice() = default;
RenderDevice::RenderDevice(RenderDevice&&) noexcept = default;
RenderDevice& RenderDevice::operator=(RenderDevice&&) noexcept = default;

std::expected<RenderDevice, std::string> RenderDevice::create(const RenderDeviceOptions& options) {
    auto impl = std::make_shared<Impl>();
    if (auto r = impl->init(options); !r) return std::unexpected(r.error());
    RenderDevice device;
    device.impl_ = std::move(impl);
    return device;
}

const AdapterInfo& RenderDevice::adapter() const { return impl_->adapter; }

NativeGpuHandles RenderDevice::native_handles() const {
    NativeGpuHandles out;
    if (!impl_) return out;
    out.instance = impl_->instance.get();
    out.physical_device = impl_->physical;
    out.device = impl_->dev();
    out.queue = impl_->queue;
    out.queue_family = impl_->queue_family;
    return out;
}

bool RenderDevice::supports_sample_count(std::uint32_t samples) const {
    if (samples == 1) return true;
    if (samples == 4) return (impl_->sample_counts & VK_SAMPLE_COUNT_4_BIT) != 0;
    return false;
}

Scene RenderDevice::create_scene(const SceneSettings& settings) {
    Scene scene;
    scene.impl_ = std::make_unique<Scene::Impl>();
    scene.impl_->device = impl_;
    scene.impl_->settings = settings;
    return scene;
}

std::expected<RenderTarget, std::string> RenderDevice::create_target(std::uint32_t width,
                                                                     std::uint32_t height,
                                                                     std::uint32_t sample_count,
                                                                     TargetFormat format) {
    if (width == 0 || height == 0) return std::unexpected(std::string("a render target needs a size"));
    if (width > impl_->max_target_width || height > impl_->max_target_height) {
        return std::unexpected(fmt::format("the image size {}x{} exceeds the adapter's limit of {}x{}", width,
                                           height, impl_->max_target_width, impl_->max_target_height));
    }
    if (!supports_sample_count(sample_count)) {
        return std::unexpected(fmt::format("{} samples are not supported by the adapter", sample_count));
    }
    auto& dev = *impl_;
    auto t = std::make_unique<RenderTarget::Impl>();
    t->device = impl_;
    t->width = width;
    t->height = height;
    t->samples = sample_count;
    t->format = format;
    const VkFormat colour = vk_format(format);
    auto pipelines = dev.pipeline_set(colour, sample_count);
    if (!pipelines) return std::unexpected(pipelines.error());
    t->pipelines = *pipelines;
    auto resolved = dev.make_image(width, height, colour, VK_SAMPLE_COUNT_1_BIT,
                                   VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSFER_SRC_BIT |
                                       VK_IMAGE_USAGE_SAMPLED_BIT,
                                   VK_IMAGE_ASPECT_COLOR_BIT);
    if (!resolved) return std::unexpected(resolved.error());
    t->resolved = std::move(*resolved);
    if (sample_count > 1) {
        auto ms = dev.make_image(width, height, colour, vk_samples(sample_count),
                                 VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                 VK_IMAGE_ASPECT_COLOR_BIT);
        if (!ms) return std::unexpected(ms.error());
        t->multisampled = std::move(*ms);
    }
    auto depth = dev.make_image(width, height, dev.depth_format, vk_samples(sample_count),
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                VK_IMAGE_ASPECT_DEPTH_BIT);
    if (!depth) return std::unexpected(depth.error());
    t->depth = std::move(*depth);
    const auto views = scene_attachments(sample_count, t->multisampled.view.get(), t->depth.view.get(),
                                         t->resolved.view.get());
    auto framebuffer = create_framebuffer(dev.dev(), t->pipelines->render_pass.get(), views, width, height);
    if (!framebuffer) return std::unexpected(framebuffer.error());
    t->framebuffer = std::move(*framebuffer);
    RenderTarget target;
    target.impl_ = std::move(t);
    return target;
}

namespace {

// Records one frame of the scene into a render pass instance; shared by every
// kind of target (off-screen textures now, swapchain images later).
void record_scene(RenderDevice::Impl& dev, const Scene::Impl& scene, VkCommandBuffer cmd,
                  VkDescriptorSet descriptors, const PipelineSet& pipelines, VkRenderPass pass,
                  VkFramebuffer framebuffer, std::uint32_t width, std::uint32_t height, std::uint32_t samples) {
    const Rgba bg = scene.settings.background;
    VkClearValue clears[3]{};
    clears[0].color = {{static_cast<float>(bg.r), static_cast<float>(bg.g), static_cast<float>(bg.b),
                        static_cast<float>(bg.a)}};
    clears[1].depthStencil = {1.0f, 0};
    clears[2].color = clears[0].color;
    VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rp.renderPass = pass;
    rp.framebuffer = framebuffer;
    rp.renderArea = {{0, 0}, {width, height}};
    rp.clearValueCount = samples > 1 ? 3 : 2;
    rp.pClearValues = clears;
    vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
    VkViewport viewport{0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height), 0.0f, 1.0f};
    VkRect2D scissor{{0, 0}, {width, height}};
    vkCmdSetViewport(cmd, 0, 1, &viewport);
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, dev.pipeline_layout.get(), 0, 1,
                            &descriptors, 0, nullptr);
    VkPipeline bound = VK_NULL_HANDLE;
    auto bind = [&](VkPipeline p) {
        if (p != bound) vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, p);
        bound = p;
    };
    const VkDeviceSize zero = 0;
    for (const auto& o : scene.objects) {
        if (o.is_lines || !o.visible || !o.uploaded || o.index_count == 0) continue;
        bind(o.material.cull_back_faces ? pipelines.faces_culled.get() : pipelines.faces_unculled.get());
        FacePush push{};
        to_floats(o.model, push.model);
        push.albedo[0] = static_cast<float>(o.material.albedo.r);
        push.albedo[1] = static_cast<float>(o.material.albedo.g);
        push.albedo[2] = static_cast<float>(o.material.albedo.b);
        push.albedo[3] = static_cast<float>(o.material.albedo.a);
        push.params[0] = static_cast<float>(o.material.roughness);
        push.params[1] = static_cast<float>(o.material.reflectance);
        push.params[2] = static_cast<float>(o.material.ambient_ratio);
        push.params[3] = static_cast<float>(o.material.background_ratio);
        vkCmdPushConstants(cmd, dev.pipeline_layout.get(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                           0, sizeof(push), &push);
        VkBuffer vb = o.vertices.buffer.get();
        vkCmdBindVertexBuffers(cmd, 0, 1, &vb, &zero);
        vkCmdBindIndexBuffer(cmd, o.indices.buffer.get(), 0, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(cmd, o.index_count, 1, 0, 0, 0);
    }
    for (const auto& o : scene.objects) {
        if (!o.is_lines || !o.visible || !o.uploaded || o.index_count == 0) continue;
        bind(pipelines.lines.get());
        LinePush push{};
        to_floats(o.model, push.model);
        push.colour[0] = static_cast<float>(o.line_colour.r);
        push.colour[1] = static_cast<float>(o.line_colour.g);
        push.colour[2] = static_cast<float>(o.line_colour.b);
        push.colour[3] = static_cast<float>(o.line_colour.a);
        vkCmdPushConstants(cmd, dev.pipeline_layout.get(), VK_SHADER_STAGE_VERTEX_BIT | VK_SHADER_STAGE_FRAGMENT_BIT,
                           0, sizeof(push), &push);
        VkBuffer vb = o.vertices.buffer.get();
        vkCmdBindVertexBuffers(cmd, 0, 1, &vb, &zero);
        vkCmdBindIndexBuffer(cmd, o.indices.buffer.get(), 0, VK_INDEX_TYPE_UINT32);
        vkCmdDrawIndexed(cmd, o.index_count, 1, 0, 0, 0);
    }
    vkCmdEndRenderPass(cmd);
}

// Records the stretching blit: the destination image (behind `framebuffer`,
// `width` × `height`) is cleared to `clear`, then the picture (an image in
// the layout for copying out, as the scene's pass leaves it) is drawn over
// `rect` with the linear sampler. The picture is handed back in its layout.
void record_stretch(VkCommandBuffer cmd, VkPipelineLayout layout, const BlitPipeline& blit, VkImage picture,
                    VkDescriptorSet picture_set, VkFramebuffer framebuffer, std::uint32_t width,
                    std::uint32_t height, PixelRect rect, Rgba clear) {
    VkImageMemoryBarrier to_read{VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER};
    to_read.srcAccessMask = VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT | VK_ACCESS_TRANSFER_READ_BIT;
    to_read.dstAccessMask = VK_ACCESS_SHADER_READ_BIT;
    to_read.oldLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    to_read.newLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    to_read.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_read.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    to_read.image = picture;
    to_read.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT | VK_PIPELINE_STAGE_TRANSFER_BIT,
                         VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT, 0, 0, nullptr, 0, nullptr, 1, &to_read);

    VkClearValue clear_value{};
    clear_value.color = {{static_cast<float>(clear.r), static_cast<float>(clear.g), static_cast<float>(clear.b),
                          static_cast<float>(clear.a)}};
    VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
    rp.renderPass = blit.pass.get();
    rp.framebuffer = framebuffer;
    rp.renderArea = {{0, 0}, {width, height}};
    rp.clearValueCount = 1;
    rp.pClearValues = &clear_value;
    vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
    // The part of the rectangle inside the image; the viewport keeps the
    // whole rectangle so the picture is not squeezed at an edge.
    const std::uint32_t x0 = std::min(rect.x, width);
    const std::uint32_t y0 = std::min(rect.y, height);
    const std::uint32_t x1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{rect.x} + rect.width, width));
    const std::uint32_t y1 = static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{rect.y} + rect.height, height));
    if (x1 > x0 && y1 > y0) {
        VkViewport viewport{static_cast<float>(rect.x), static_cast<float>(rect.y), static_cast<float>(rect.width),
                            static_cast<float>(rect.height), 0.0f, 1.0f};
        VkRect2D scissor{{static_cast<std::int32_t>(x0), static_cast<std::int32_t>(y0)}, {x1 - x0, y1 - y0}};
        vkCmdSetViewport(cmd, 0, 1, &viewport);
        vkCmdSetScissor(cmd, 0, 1, &scissor);
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, blit.pipeline.get());
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, layout, 0, 1, &picture_set, 0, nullptr);
        vkCmdDraw(cmd, 3, 1, 0, 0);
    }
    vkCmdEndRenderPass(cmd);

    VkImageMemoryBarrier back = to_read;
    back.srcAccessMask = VK_ACCESS_SHADER_READ_BIT;
    back.dstAccessMask = VK_ACCESS_TRANSFER_READ_BIT | VK_ACCESS_COLOR_ATTACHMENT_WRITE_BIT;
    back.oldLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
    back.newLayout = VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL;
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_FRAGMENT_SHADER_BIT,
                         VK_PIPELINE_STAGE_TRANSFER_BIT | VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT, 0, 0,
                         nullptr, 0, nullptr, 1, &back);
}

void write_frame_uniforms(FrameSlot& frame, const Scene::Impl& s, std::uint32_t width, std::uint32_t height) {
    // Frame uniforms. The camera maths stays in doubles until this point: the
    // view is the inverse of the camera's transform, the projection gets the
    // target's aspect ratio and a flip of y for the GPU's downward y axis.
    auto* u = static_cast<FrameUniforms*>(frame.uniforms.mapped());
    const Mat4 view = inverse(s.camera.matrix).value_or(Mat4::identity());
    Mat4 adapt = Mat4::identity();
    adapt.m[0][0] = static_cast<double>(height) / static_cast<double>(width);
    adapt.m[1][1] = -1.0;
    to_floats(adapt * s.camera.projection * view, u->view_projection);
    const Vec3 eye = s.camera.matrix.column3(3);
    u->eye[0] = static_cast<float>(eye.x);
    u->eye[1] = static_cast<float>(eye.y);
    u->eye[2] = static_cast<float>(eye.z);
    u->eye[3] = 1.0f;
    const Rgba bg = s.settings.background;
    u->background[0] = static_cast<float>(bg.r);
    u->background[1] = static_cast<float>(bg.g);
    u->background[2] = static_cast<float>(bg.b);
    u->background[3] = static_cast<float>(bg.a);
    const auto light_count = static_cast<std::uint32_t>(std::min<std::size_t>(s.lights.size(), kMaxLights));
    u->light_count[0] = light_count;
    for (std::uint32_t i = 0; i < light_count; ++i) {
        const Light& l = s.lights[i];
        u->light_position[i][0] = static_cast<float>(l.position.x);
        u->light_position[i][1] = static_cast<float>(l.position.y);
        u->light_position[i][2] = static_cast<float>(l.position.z);
        u->light_position[i][3] = l.type == 0 ? 0.0f : 1.0f;
        u->light_colour[i][0] = static_cast<float>(l.colour.r);
        u->light_colour[i][1] = static_cast<float>(l.colour.g);
        u->light_colour[i][2] = static_cast<float>(l.colour.b);
        u->light_colour[i][3] = 1.0f;
    }
}

}  // namespace

std::expected<void, std::string> RenderDevice::render(Scene& scene, RenderTarget& target) {
    if (!scene.impl_ || !target.impl_) return std::unexpected(std::string("nothing to render"));
    auto& dev = *impl_;
    auto& s = *scene.impl_;
    auto& t = *target.impl_;
    if (s.device != impl_ || t.device != impl_) {
        return std::unexpected(std::string("the scene and the target belong to another device"));
    }
    if (s.settings.sample_count != t.samples) {
        return std::unexpected(std::string("the scene and the target differ in sample count"));
    }
    if (auto r = scene.flush_uploads(); !r) return r;

    auto& frame = dev.frames[dev.next_frame];
    dev.next_frame = (dev.next_frame + 1) % kFramesInFlight;
    VkFence fence = frame.fence.get();
    if (frame.pending) {
        if (VkResult r = vkWaitForFences(dev.dev(), 1, &fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
            return std::unexpected(vk_error("waiting for the GPU", r));
        }
        frame.pending = false;
    }
    vkResetFences(dev.dev(), 1, &fence);

    write_frame_uniforms(frame, s, t.width, t.height);

    VkCommandBuffer cmd = frame.commands;
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    record_scene(dev, s, cmd, frame.descriptors, *t.pipelines, t.pipelines->render_pass.get(), t.framebuffer.get(),
                 t.width, t.height, t.samples);
    if (VkResult r = vkEndCommandBuffer(cmd); r != VK_SUCCESS) {
        return std::unexpected(vk_error("recording commands", r));
    }
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    if (VkResult r = vkQueueSubmit(dev.queue, 1, &submit, fence); r != VK_SUCCESS) {
        return std::unexpected(vk_error("submitting to the GPU", r));
    }
    frame.pending = true;
    t.rendered = true;
    return {};
}

std::expected<std::vector<std::uint8_t>, std::string> RenderDevice::render_to_buffer(Scene& scene,
                                                                                    RenderTarget& target) {
    if (auto r = render(scene, target); !r) return std::unexpected(r.error());
    return target.read_back();
}

std::expected<void, std::string> RenderDevice::stretch(RenderTarget& source, RenderTarget& destination,
                                                      PixelRect rect, Rgba clear) {
    if (!source.impl_ || !destination.impl_) return std::unexpected(std::string("the render target is empty"));
    auto& dev = *impl_;
    auto& src = *source.impl_;
    auto& dst = *destination.impl_;
    if (src.device != impl_ || dst.device != impl_) {
        return std::unexpected(std::string("the targets belong to another device"));
    }
    if (!src.rendered) return std::unexpected(std::string("nothing was rendered into the target"));
    auto blit = dev.blit_pipeline(vk_format(dst.format), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    if (!blit) return std::unexpected(blit.error());
    auto set = src.picture_descriptors();
    if (!set) return std::unexpected(set.error());
    const VkImageView view = dst.resolved.view.get();
    auto owned = create_framebuffer(dev.dev(), (*blit)->pass.get(), {&view, 1}, dst.width, dst.height);
    if (!owned) return std::unexpected(owned.error());
    const VkFramebuffer framebuffer = owned->get();
    auto done = dev.submit_and_wait([&](VkCommandBuffer cmd) {
        record_stretch(cmd, dev.downscale_layout.get(), **blit, src.resolved.image.get(), *set, framebuffer,
                       dst.width, dst.height, rect, clear);
    });
    if (!done) return std::unexpected(done.error());
    dst.rendered = true;
    return {};
}

std::expected<void, std::string> RenderDevice::wait_idle() { return impl_->wait_frames(); }

std::size_t RenderDevice::memory_allocation_count() const { return impl_->memory.block_count(); }

std::uint64_t validation_error_count() { return g_validation_errors.load(); }

// ---------------------------------------------------------------------------
// Window target

struct WindowTarget::Impl {
    std::shared_ptr<RenderDevice::Impl> device;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::uint32_t samples = 1;
    VkFormat format = VK_FORMAT_B8G8R8A8_UNORM;
    VkColorSpaceKHR colour_space = VK_COLOR_SPACE_SRGB_NONLINEAR_KHR;
    PipelineSet* pipelines = nullptr;
    // Made once per target, so that a painter's pipelines built for it stay valid.
    UniqueRenderPass overlay_pass;
    // Declared before the swapchain so that they go first.
    GpuImage multisampled;
    GpuImage depth;
    UniqueSwapchain swapchain;
    std::vector<VkImage> images;
    std::vector<UniqueImageView> views;
    std::vector<UniqueFramebuffer> framebuffers;
    std::vector<UniqueFramebuffer> overlay_framebuffers;
    // One per image: signalled when the frame drawn into it is finished, and
    // waited on by its presentation.
    std::vector<UniqueSemaphore> rendered;
    // The frame slot that last drew into each image (-1 for none).
    std::vector<int> image_slot;
    // The surface changed under the swapchain: rebuild before the next frame.
    bool stale = false;

    ~Impl() {
        if (device) vkDeviceWaitIdle(device->dev());
        overlay_framebuffers.clear();
        framebuffers.clear();
        views.clear();
        rendered.clear();
        swapchain.reset();
    }

    // (Re)builds the swapchain and its attachments for a window of w × h
    // pixels. False when the surface has no area right now (a minimised window).
    std::expected<bool, std::string> build(std::uint32_t w, std::uint32_t h) {
        auto& dev = *device;
        VkDevice d = dev.dev();
        vkDeviceWaitIdle(d);
        VkSurfaceCapabilitiesKHR caps;
        if (VkResult r = vkGetPhysicalDeviceSurfaceCapabilitiesKHR(dev.physical, dev.surface.get(), &caps);
            r != VK_SUCCESS) {
            return std::unexpected(vk_error("querying the window surface", r));
        }
        VkExtent2D extent{w, h};
        if (caps.currentExtent.width != 0xFFFFFFFFu) {
            extent = caps.currentExtent;
        } else {
            extent.width = std::clamp(w, caps.minImageExtent.width, caps.maxImageExtent.width);
            extent.height = std::clamp(h, caps.minImageExtent.height, caps.maxImageExtent.height);
        }
        if (extent.width == 0 || extent.height == 0) return false;

        std::uint32_t image_count = caps.minImageCount + 1;
        if (caps.maxImageCount > 0) image_count = std::min(image_count, caps.maxImageCount);
        VkCompositeAlphaFlagBitsKHR alpha = VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR;
        for (VkCompositeAlphaFlagBitsKHR a : {VK_COMPOSITE_ALPHA_OPAQUE_BIT_KHR, VK_COMPOSITE_ALPHA_INHERIT_BIT_KHR,
                                              VK_COMPOSITE_ALPHA_PRE_MULTIPLIED_BIT_KHR,
                                              VK_COMPOSITE_ALPHA_POST_MULTIPLIED_BIT_KHR}) {
            if (caps.supportedCompositeAlpha & a) {
                alpha = a;
                break;
            }
        }
        VkSwapchainCreateInfoKHR info{VK_STRUCTURE_TYPE_SWAPCHAIN_CREATE_INFO_KHR};
        info.surface = dev.surface.get();
        info.minImageCount = image_count;
        info.imageFormat = format;
        info.imageColorSpace = colour_space;
        info.imageExtent = extent;
        info.imageArrayLayers = 1;
        info.imageUsage = VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
        info.imageSharingMode = VK_SHARING_MODE_EXCLUSIVE;
        info.preTransform = caps.currentTransform;
        info.compositeAlpha = alpha;
        info.presentMode = VK_PRESENT_MODE_FIFO_KHR;  // always available, in step with the display
        info.clipped = VK_TRUE;
        info.oldSwapchain = swapchain.get();
        VkSwapchainKHR handle = VK_NULL_HANDLE;
        if (VkResult r = vkCreateSwapchainKHR(d, &info, nullptr, &handle); r != VK_SUCCESS) {
            return std::unexpected(vk_error("creating the window's swapchain", r));
        }
        overlay_framebuffers.clear();
        framebuffers.clear();
        views.clear();
        rendered.clear();
        swapchain = UniqueSwapchain(d, handle);
        width = extent.width;
        height = extent.height;
        stale = false;

        std::uint32_t count = 0;
        vkGetSwapchainImagesKHR(d, handle, &count, nullptr);
        images.assign(count, VK_NULL_HANDLE);
        vkGetSwapchainImagesKHR(d, handle, &count, images.data());
        image_slot.assign(count, -1);

        if (samples > 1) {
            auto ms = dev.make_image(width, height, format, vk_samples(samples),
                                     VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                     VK_IMAGE_ASPECT_COLOR_BIT);
            if (!ms) return std::unexpected(ms.error());
            multisampled = std::move(*ms);
        }
        auto z = dev.make_image(width, height, dev.depth_format, vk_samples(samples),
                                VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT | VK_IMAGE_USAGE_TRANSIENT_ATTACHMENT_BIT,
                                VK_IMAGE_ASPECT_DEPTH_BIT);
        if (!z) return std::unexpected(z.error());
        depth = std::move(*z);

        for (VkImage image : images) {
            VkImageViewCreateInfo view{VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO};
            view.image = image;
            view.viewType = VK_IMAGE_VIEW_TYPE_2D;
            view.format = format;
            view.subresourceRange = {VK_IMAGE_ASPECT_COLOR_BIT, 0, 1, 0, 1};
            VkImageView v = VK_NULL_HANDLE;
            if (VkResult r = vkCreateImageView(d, &view, nullptr, &v); r != VK_SUCCESS) {
                return std::unexpected(vk_error("creating an image view", r));
            }
            views.emplace_back(d, v);
            const auto attachments = scene_attachments(samples, multisampled.view.get(), depth.view.get(), v);
            auto framebuffer = create_framebuffer(d, pipelines->present_pass.get(), attachments, width, height);
            if (!framebuffer) return std::unexpected(framebuffer.error());
            framebuffers.push_back(std::move(*framebuffer));
            auto overlay_framebuffer = create_framebuffer(d, overlay_pass.get(), {&v, 1}, width, height);
            if (!overlay_framebuffer) return std::unexpected(overlay_framebuffer.error());
            overlay_framebuffers.push_back(std::move(*overlay_framebuffer));
            VkSemaphoreCreateInfo semaphore_info{VK_STRUCTURE_TYPE_SEMAPHORE_CREATE_INFO};
            VkSemaphore semaphore = VK_NULL_HANDLE;
            if (VkResult r = vkCreateSemaphore(d, &semaphore_info, nullptr, &semaphore); r != VK_SUCCESS) {
                return std::unexpected(vk_error("creating a semaphore", r));
            }
            rendered.emplace_back(d, semaphore);
        }
        return true;
    }
};

WindowTarget::WindowTarget() = default;
WindowTarget::~WindowTarget() = default;
WindowTarget::WindowTarget(WindowTarget&&) noexcept = default;
WindowTarget& WindowTarget::operator=(WindowTarget&&) noexcept = default;
std::uint32_t WindowTarget::width() const { return impl_ ? impl_->width : 0; }
std::uint32_t WindowTarget::height() const { return impl_ ? impl_->height : 0; }
std::uint32_t WindowTarget::sample_count() const { return impl_ ? impl_->samples : 0; }
std::uint32_t WindowTarget::image_count() const {
    return impl_ ? static_cast<std::uint32_t>(impl_->images.size()) : 0;
}
std::uint64_t WindowTarget::overlay_pass() const {
    return impl_ ? reinterpret_cast<std::uint64_t>(impl_->overlay_pass.get()) : 0;
}

std::expected<WindowTarget, std::string> RenderDevice::create_window_target(std::uint32_t width,
                                                                            std::uint32_t height,
                                                                            std::uint32_t sample_count) {
    auto& dev = *impl_;
    if (dev.surface.get() == VK_NULL_HANDLE) {
        return std::unexpected(std::string("the device was made without a window surface"));
    }
    if (!supports_sample_count(sample_count)) {
        return std::unexpected(fmt::format("{} samples are not supported by the adapter", sample_count));
    }
    auto t = std::make_unique<WindowTarget::Impl>();
    t->device = impl_;
    t->samples = sample_count;

    // 8-bit blue, green, red, alpha without sRGB conversion: the shaders
    // apply the display's gamma themselves.
    std::uint32_t count = 0;
    vkGetPhysicalDeviceSurfaceFormatsKHR(dev.physical, dev.surface.get(), &count, nullptr);
    std::vector<VkSurfaceFormatKHR> formats(count);
    if (count > 0) vkGetPhysicalDeviceSurfaceFormatsKHR(dev.physical, dev.surface.get(), &count, formats.data());
    bool found = false;
    for (VkFormat wanted : {VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM}) {
        for (const auto& f : formats) {
            if (f.format == wanted) {
                t->format = f.format;
                t->colour_space = f.colorSpace;
                found = true;
                break;
            }
        }
        if (found) break;
    }
    if (!found) return std::unexpected(std::string("the window surface offers no 8-bit colour format without sRGB"));

    auto pipelines = dev.pipeline_set(t->format, sample_count);
    if (!pipelines) return std::unexpected(pipelines.error());
    t->pipelines = *pipelines;
    if (!t->pipelines->present_pass) {
        auto pass = make_render_pass(dev.dev(), t->format, dev.depth_format, sample_count,
                                     VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        if (!pass) return std::unexpected(pass.error());
        t->pipelines->present_pass = std::move(*pass);
    }
    auto overlay = make_overlay_pass(dev.dev(), t->format);
    if (!overlay) return std::unexpected(overlay.error());
    t->overlay_pass = std::move(*overlay);
    if (auto built = t->build(width, height); !built) return std::unexpected(built.error());
    WindowTarget target;
    target.impl_ = std::move(t);
    return target;
}

std::expected<void, std::string> RenderDevice::resize_window_target(WindowTarget& target, std::uint32_t width,
                                                                    std::uint32_t height) {
    if (!target.impl_) return std::unexpected(std::string("the window target is empty"));
    auto built = target.impl_->build(width, height);
    if (!built) return std::unexpected(built.error());
    return {};
}

std::expected<bool, std::string> RenderDevice::present(Scene& scene, WindowTarget& target) {
    return present(scene, target, OverlayRecorder{});
}

std::expected<bool, std::string> RenderDevice::present(Scene& scene, WindowTarget& target,
                                                       const OverlayRecorder& overlay) {
    return present_frame(scene, target, overlay, nullptr, {}, {});
}

std::expected<bool, std::string> RenderDevice::present_stretched(Scene& scene, RenderTarget& picture,
                                                                 WindowTarget& target, PixelRect viewport,
                                                                 Rgba clear, const OverlayRecorder& overlay) {
    if (!picture.impl_) return std::unexpected(std::string("the render target is empty"));
    return present_frame(scene, target, overlay, &picture, viewport, clear);
}

std::expected<bool, std::string> RenderDevice::present_frame(Scene& scene, WindowTarget& target,
                                                             const OverlayRecorder& overlay, RenderTarget* picture,
                                                             PixelRect viewport, Rgba clear) {
    if (!scene.impl_ || !target.impl_) return std::unexpected(std::string("nothing to render"));
    auto& dev = *impl_;
    auto& s = *scene.impl_;
    auto& t = *target.impl_;
    RenderTarget::Impl* p = picture != nullptr ? picture->impl_.get() : nullptr;
    if (s.device != impl_ || t.device != impl_ || (p != nullptr && p->device != impl_)) {
        return std::unexpected(std::string("the scene and the target belong to another device"));
    }
    if (s.settings.sample_count != (p != nullptr ? p->samples : t.samples)) {
        return std::unexpected(std::string("the scene and the target differ in sample count"));
    }
    BlitPipeline* blit = nullptr;
    VkDescriptorSet picture_set = VK_NULL_HANDLE;
    if (p != nullptr) {
        auto made = dev.blit_pipeline(t.format, VK_IMAGE_LAYOUT_PRESENT_SRC_KHR);
        if (!made) return std::unexpected(made.error());
        blit = *made;
        auto set = p->picture_descriptors();
        if (!set) return std::unexpected(set.error());
        picture_set = *set;
    }
    if (auto r = scene.flush_uploads(); !r) return std::unexpected(r.error());
    if (t.stale || !t.swapchain) {
        auto built = t.build(t.width, t.height);
        if (!built) return std::unexpected(built.error());
        if (!*built) return false;
    }

    const std::uint32_t slot = dev.next_frame;
    auto& frame = dev.frames[slot];
    VkFence fence = frame.fence.get();
    if (frame.pending) {
        if (VkResult r = vkWaitForFences(dev.dev(), 1, &fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
            return std::unexpected(vk_error("waiting for the GPU", r));
        }
        frame.pending = false;
    }

    std::uint32_t index = 0;
    VkResult acquired = VK_ERROR_OUT_OF_DATE_KHR;
    for (int attempt = 0; attempt < 2; ++attempt) {
        acquired = vkAcquireNextImageKHR(dev.dev(), t.swapchain.get(), UINT64_MAX, frame.image_ready.get(),
                                         VK_NULL_HANDLE, &index);
        if (acquired != VK_ERROR_OUT_OF_DATE_KHR) break;
        auto built = t.build(t.width, t.height);
        if (!built) return std::unexpected(built.error());
        if (!*built) return false;
    }
    if (acquired == VK_ERROR_OUT_OF_DATE_KHR) {
        t.stale = true;
        return false;
    }
    if (acquired == VK_SUBOPTIMAL_KHR) {
        t.stale = true;  // still usable for this frame
    } else if (acquired != VK_SUCCESS) {
        return std::unexpected(vk_error("acquiring the window's image", acquired));
    }
    dev.next_frame = (slot + 1) % kFramesInFlight;

    // The other frame slot may still be drawing into this image.
    if (const int previous = t.image_slot[index]; previous >= 0 && previous != static_cast<int>(slot)) {
        auto& other = dev.frames[static_cast<std::size_t>(previous)];
        if (other.pending) {
            VkFence other_fence = other.fence.get();
            if (VkResult r = vkWaitForFences(dev.dev(), 1, &other_fence, VK_TRUE, UINT64_MAX); r != VK_SUCCESS) {
                return std::unexpected(vk_error("waiting for the GPU", r));
            }
            other.pending = false;
        }
    }
    t.image_slot[index] = static_cast<int>(slot);
    vkResetFences(dev.dev(), 1, &fence);

    VkCommandBuffer cmd = frame.commands;
    vkResetCommandBuffer(cmd, 0);
    VkCommandBufferBeginInfo begin{VK_STRUCTURE_TYPE_COMMAND_BUFFER_BEGIN_INFO};
    begin.flags = VK_COMMAND_BUFFER_USAGE_ONE_TIME_SUBMIT_BIT;
    vkBeginCommandBuffer(cmd, &begin);
    if (p != nullptr) {
        // The 3D view at its render size, then stretched into the window's image.
        write_frame_uniforms(frame, s, p->width, p->height);
        record_scene(dev, s, cmd, frame.descriptors, *p->pipelines, p->pipelines->render_pass.get(),
                     p->framebuffer.get(), p->width, p->height, p->samples);
        record_stretch(cmd, dev.downscale_layout.get(), *blit, p->resolved.image.get(), picture_set,
                       t.overlay_framebuffers[index].get(), t.width, t.height, viewport, clear);
        p->rendered = true;
    } else {
        write_frame_uniforms(frame, s, t.width, t.height);
        record_scene(dev, s, cmd, frame.descriptors, *t.pipelines, t.pipelines->present_pass.get(),
                     t.framebuffers[index].get(), t.width, t.height, t.samples);
    }
    if (overlay) {
        VkRenderPassBeginInfo rp{VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO};
        rp.renderPass = t.overlay_pass.get();
        rp.framebuffer = t.overlay_framebuffers[index].get();
        rp.renderArea = {{0, 0}, {t.width, t.height}};
        vkCmdBeginRenderPass(cmd, &rp, VK_SUBPASS_CONTENTS_INLINE);
        overlay(static_cast<void*>(cmd));
        vkCmdEndRenderPass(cmd);
    }
    if (VkResult r = vkEndCommandBuffer(cmd); r != VK_SUCCESS) {
        return std::unexpected(vk_error("recording commands", r));
    }
    VkSemaphore wait = frame.image_ready.get();
    VkSemaphore signal = t.rendered[index].get();
    const VkPipelineStageFlags wait_stage = VK_PIPELINE_STAGE_COLOR_ATTACHMENT_OUTPUT_BIT;
    VkSubmitInfo submit{VK_STRUCTURE_TYPE_SUBMIT_INFO};
    submit.waitSemaphoreCount = 1;
    submit.pWaitSemaphores = &wait;
    submit.pWaitDstStageMask = &wait_stage;
    submit.commandBufferCount = 1;
    submit.pCommandBuffers = &cmd;
    submit.signalSemaphoreCount = 1;
    submit.pSignalSemaphores = &signal;
    if (VkResult r = vkQueueSubmit(dev.queue, 1, &submit, fence); r != VK_SUCCESS) {
        return std::unexpected(vk_error("submitting to the GPU", r));
    }
    frame.pending = true;

    VkSwapchainKHR swapchain = t.swapchain.get();
    VkPresentInfoKHR present_info{VK_STRUCTURE_TYPE_PRESENT_INFO_KHR};
    present_info.waitSemaphoreCount = 1;
    present_info.pWaitSemaphores = &signal;
    present_info.swapchainCount = 1;
    present_info.pSwapchains = &swapchain;
    present_info.pImageIndices = &index;
    const VkResult presented = vkQueuePresentKHR(dev.queue, &present_info);
    if (presented == VK_ERROR_OUT_OF_DATE_KHR || presented == VK_SUBOPTIMAL_KHR) {
        t.stale = true;
    } else if (presented != VK_SUCCESS) {
        return std::unexpected(vk_error("presenting the window's image", presented));
    }
    return presented != VK_ERROR_OUT_OF_DATE_KHR;
}

}  // namespace morvex
