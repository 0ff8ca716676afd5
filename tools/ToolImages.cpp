#include "tools/ToolImages.h"

#include "foundation/KVX_GL_Texture.h"
#include "materials/TWEMImageMap.h"

#include <map>
#include <memory>
#include <string>

TWEMImageMap* FindCursorImage(const char* name)
{
    // Keyed by the name as asked; the registry compares names without regard to case.
    static std::map<std::string, std::unique_ptr<TWEMImageMap>> images;
    if (!name) return nullptr;
    if (auto found = images.find(name); found != images.end()) return found->second.get();
    const KVX_GL_Texture* texture = FindTexture(name);
    if (!texture || !texture->Pixels || texture->Width <= 0 || texture->Height <= 0) return nullptr;
    auto image = std::make_unique<TWEMImageMap>();
    // Both keep their rows bottom first, as the pixel drawing wants them.
    image->SetPixels(texture->Pixels, texture->Width, texture->Height, texture->GetBytesPerPixel(), false);
    return (images[name] = std::move(image)).get();
}
