#include "tools/scene/viewer_looks.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "content/palettes.h"
#include "render/textures.h"
#include "maps/maps.h"
#include "scene/map_transform.h"

namespace {

constexpr int RAMP_SHADES = 32;
constexpr int PAGE_TEXELS = MAP_PAGE_SIZE * MAP_PAGE_SIZE;
// Least share of the palette's weight a used look gets, however few faces
// it has: small details keep colours of their own.
constexpr double LEAST_SHARE = 0.02;
// Share of each pixel's error spread to its neighbours when a map is
// quantised: enough to keep gradients from banding, little enough to keep
// a map's features clean at the picture's size.
constexpr float MAP_DITHER = 0.5f;
// Texel spans beyond which a face's coordinates are not moved as a whole but
// wrapped corner by corner as the show does (the filler works in 16.16).
constexpr double MOST_FACE_SPAN = 16384.0;

float finite_or(float value, float fallback) { return std::isfinite(value) ? value : fallback; }

Rgb material_colour(Vec3 c) {
    return rgb_clamp(Rgb{finite_or(c.x, 0.0f), finite_or(c.y, 0.0f), finite_or(c.z, 0.0f)});
}

// The shades of a material lit from one side: from a dim base of its diffuse
// colour to the full colour, with the specular highlight added towards the
// lit end.
std::vector<Rgb> shading_ramp(const Material* material) {
    Rgb diffuse = material ? material_colour(material->diffuse) : Rgb{0.6f, 0.6f, 0.6f};
    Rgb specular = material ? material_colour(material->specular) : Rgb{1.0f, 1.0f, 1.0f};
    float strength = material ? finite_or(material->shininess_strength, 0.0f) : 0.3f;
    float shininess = material ? finite_or(material->shininess, 0.0f) : 0.2f;
    // Files that give no highlight still get a faint one: the shape reads better.
    if (rgb_luma(specular) * strength < 0.15f) {
        specular = Rgb{1.0f, 1.0f, 1.0f};
        strength = 0.25f;
    }
    strength = std::clamp(strength, 0.0f, 1.0f);
    const float exponent = 6.0f + 50.0f * std::clamp(shininess, 0.0f, 1.0f);
    std::vector<Rgb> ramp(RAMP_SHADES);
    for (int k = 0; k < RAMP_SHADES; ++k) {
        const float t = static_cast<float>(k) / (RAMP_SHADES - 1);
        const Rgb lit = rgb_scale(diffuse, 0.22f + 0.78f * t);
        ramp[k] = rgb_clamp(rgb_add(lit, rgb_scale(specular, strength * std::pow(t, exponent))));
    }
    return ramp;
}

// Brightness 0..1 of the sphere an environment page stands for, at texel
// (u, v): the renderer takes u = 128 nx + 127 and v = 128 ny + 127 from the
// camera-space normal, so the page's middle faces the viewer. The light
// comes from above, a little to the left, from the viewer's side.
float sphere_light(int u, int v) {
    double nx = (u - 127.0) / 128.0, ny = (v - 127.0) / 128.0;
    double r2 = nx * nx + ny * ny;
    if (r2 > 1.0) {
        const double r = std::sqrt(r2);
        nx /= r;
        ny /= r;
        r2 = 1.0;
    }
    const double nz = std::sqrt(1.0 - r2);
    const double lx = -0.35, ly = 0.45, lz = 0.82;  // unit length
    return static_cast<float>(std::clamp(nx * lx + ny * ly + nz * lz, 0.0, 1.0));
}

struct MaterialUse {
    int64_t env_faces = 0;
    int64_t map_faces = 0;
    const RgbImage* map = nullptr;  // the material's map when it could be read
};

bool has_geometry(const MeshObject* object) {
    return object->faces != nullptr && object->face_count > 0 && object->vertices != nullptr &&
           object->vertex_count > 0;
}

bool has_mapping(const MeshObject* object) {
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        if (object->vertices[i].u != 0.0f || object->vertices[i].v != 0.0f) return true;
    }
    return false;
}

template <typename F>
void for_each_object(const Scene* scene, F f) {
    for (const WorldNode* node = scene ? scene->world_first : nullptr; node; node = node->next) {
        if (node->type != WORLD_OBJECT || node->element == nullptr) continue;
        const MeshObject* object = static_cast<const MeshObject*>(node->element);
        if (has_geometry(object)) f(object);
    }
}

// What the options make of an object: drawn from its show slot (textured or
// environment-mapped) or in the file's looks.
struct SlotChoice {
    bool named = false;     // --texture or --env names its id
    bool textured = false;  // --texture K given
    bool env = false;       // --env K given
};

SlotChoice slot_choice(const ViewerSlotOptions& slots, int32_t id) {
    SlotChoice choice;
    for (const auto& [slot, file] : slots.textures) choice.textured = choice.textured || slot == id;
    for (int slot : slots.env_slots) choice.env = choice.env || slot == id;
    choice.named = choice.textured || choice.env;
    return choice;
}

}  // namespace

void viewer_face_texels(const Vertex* const corners[3], const TextureMap& map, float out[6]) {
    double u[3], v[3];
    for (int c = 0; c < 3; ++c) {
        const double cu = std::isfinite(corners[c]->u) ? corners[c]->u / 256.0 : 0.0;
        const double cv = std::isfinite(corners[c]->v) ? corners[c]->v / 256.0 : 0.0;
        scn_map_point(map, cu, cv, &u[c], &v[c]);
        u[c] *= 256.0;
        v[c] *= 256.0;
        if (!std::isfinite(u[c])) u[c] = 0.0;
        if (!std::isfinite(v[c])) v[c] = 0.0;
    }
    auto settle = [](double* w) {
        const double low = std::min({w[0], w[1], w[2]});
        const double high = std::max({w[0], w[1], w[2]});
        if (high - low <= MOST_FACE_SPAN) {
            const double shift = std::floor(low / 256.0) * 256.0;
            for (int c = 0; c < 3; ++c) w[c] -= shift;
        } else {
            for (int c = 0; c < 3; ++c) w[c] -= std::floor(w[c] / 256.0) * 256.0;
        }
    };
    settle(u);
    settle(v);
    for (int c = 0; c < 3; ++c) {
        out[2 * c] = static_cast<float>(u[c]);
        out[2 * c + 1] = static_cast<float>(v[c]);
    }
}

void viewer_build_looks(const Scene* scene, const std::string& scene_file, const ViewerSlotOptions& slots,
                        const Palette* slot_palette, ViewerLooks* out) {
    *out = ViewerLooks{};

    // Which looks the faces need: each material's map where it can be read
    // and the object has mapping coordinates, else its shading ramp.
    std::map<std::string, RgbImage> maps;  // by the file found
    std::map<const Material*, MaterialUse> uses;
    std::map<const Material*, std::string> map_file;  // "" when unusable
    auto usable_map = [&](const Material* material) -> const RgbImage* {
        if (material == nullptr || material->texture.file == nullptr || material->texture.file[0] == 0) return nullptr;
        auto known = map_file.find(material);
        if (known == map_file.end()) {
            const std::string name = material->texture.file;
            const std::string what = "map " + name + " of material " + (material->name ? material->name : "?");
            std::string path = map_find(scene_file, name);
            if (path.empty()) {
                out->notes.push_back(what + ": not found beside the scene");
            } else if (maps.find(path) == maps.end()) {
                RgbImage image;
                const std::string error = map_load_page(path, &image);
                if (error.empty()) {
                    maps.emplace(path, std::move(image));
                } else {
                    out->notes.push_back(what + ": " + error);
                    path.clear();
                }
            }
            known = map_file.emplace(material, path).first;
        }
        if (known->second.empty()) return nullptr;
        auto image = maps.find(known->second);
        return image == maps.end() ? nullptr : &image->second;
    };
    int64_t total_faces = 0;
    for_each_object(scene, [&](const MeshObject* object) {
        const SlotChoice choice = slot_choice(slots, object->id);
        if (choice.textured) return;
        const bool mapped = !choice.env && has_mapping(object);
        for (int32_t f = 0; f < object->face_count; ++f) {
            const Material* material = object->faces[f].material;
            MaterialUse& use = uses[material];
            const RgbImage* map = mapped ? usable_map(material) : nullptr;
            if (map) {
                use.map = map;
                ++use.map_faces;
            } else {
                ++use.env_faces;
            }
            ++total_faces;
        }
    });

    // The palette: the first --texture file's as it is, or quantised from
    // every map and ramp in use.
    std::map<const Material*, std::vector<Rgb>> ramps;
    std::vector<RgbImage> ramp_images;
    ramp_images.reserve(uses.size());
    std::vector<QuantSource> sources;
    std::map<const RgbImage*, double> map_weight;
    const double total = std::max<int64_t>(total_faces, 1);
    for (const auto& [material, use] : uses) {
        if (use.env_faces > 0) {
            ramps[material] = shading_ramp(material);
            RgbImage image = rgb_image(RAMP_SHADES, 1, Rgb{});
            image.pixels = ramps[material];
            ramp_images.push_back(std::move(image));
            const double share = std::max(LEAST_SHARE, use.env_faces / total);
            sources.push_back({&ramp_images.back(), nullptr, static_cast<float>(share * 4.0 / RAMP_SHADES)});
        }
        if (use.map_faces > 0) map_weight[use.map] += std::max(LEAST_SHARE, use.map_faces / total);
    }
    for (const auto& [image, weight] : map_weight) {
        sources.push_back({image, nullptr, static_cast<float>(weight / PAGE_TEXELS)});
    }
    if (slot_palette != nullptr) {
        out->palette = *slot_palette;
    } else {
        out->palette = Palette{};
        if (!sources.empty()) pal_quantize(sources, 1, 255, PAL_FULL_CEILING, &out->palette);
        for (int k = 0; k < 3; ++k) out->palette.rgb[k] = VIEWER_BACKGROUND[k];
    }

    // Pages: one per map read, one per distinct ramp as the palette shows it.
    std::map<const RgbImage*, const RenderFaceLook*> map_looks;
    for (const auto& [image, weight] : map_weight) {
        std::vector<uint8_t> indices;
        pal_map(*image, nullptr, out->palette, 1, 255, PAL_FULL_CEILING, MAP_DITHER, &indices);
        indices.resize(PAGE_TEXELS, 1);
        out->pages.push_back(std::move(indices));
        out->looks.push_back(RenderFaceLook{out->pages.back().data(), 0, 0, 0});
        map_looks[image] = &out->looks.back();
    }
    std::vector<uint8_t> shade_of_texel(PAGE_TEXELS);
    for (int v = 0; v < MAP_PAGE_SIZE; ++v)
        for (int u = 0; u < MAP_PAGE_SIZE; ++u)
            shade_of_texel[v * MAP_PAGE_SIZE + u] =
                static_cast<uint8_t>(std::lround(sphere_light(u, v) * (RAMP_SHADES - 1)));
    std::map<std::vector<uint8_t>, const RenderFaceLook*> ramp_pages;
    std::map<const Material*, const RenderFaceLook*> env_looks;
    for (const auto& [material, ramp] : ramps) {
        RgbImage image = rgb_image(RAMP_SHADES, 1, Rgb{});
        image.pixels = ramp;
        std::vector<uint8_t> indices;
        pal_map(image, nullptr, out->palette, 1, 255, PAL_FULL_CEILING, 0.0f, &indices);
        auto found = ramp_pages.find(indices);
        if (found == ramp_pages.end()) {
            std::vector<uint8_t> page(PAGE_TEXELS);
            for (int t = 0; t < PAGE_TEXELS; ++t) page[t] = indices[shade_of_texel[t]];
            out->pages.push_back(std::move(page));
            out->looks.push_back(RenderFaceLook{out->pages.back().data(), 1, 0, 0});
            found = ramp_pages.emplace(indices, &out->looks.back()).first;
        }
        env_looks[material] = found->second;
    }

    // Faces of two-sided materials are drawn from both sides: the same
    // look with that flag.
    std::map<const RenderFaceLook*, const RenderFaceLook*> two_sided;
    auto both_sides = [&](const RenderFaceLook* look) {
        const RenderFaceLook*& twin = two_sided[look];
        if (twin == nullptr) {
            out->looks.push_back(RenderFaceLook{look->page, look->env_mapped, 1, look->clear16});
            twin = &out->looks.back();
        }
        return twin;
    };

    // Faces of transparent materials show what lies behind them through an
    // ordered dither of their pixels: the same look with that share clear.
    std::map<std::pair<const RenderFaceLook*, int>, const RenderFaceLook*> clear_looks;
    auto see_through = [&](const RenderFaceLook* look, float transparency) {
        const int clear16 = std::isfinite(transparency) ? static_cast<int>(std::lround(std::clamp(transparency, 0.0f, 1.0f) * 16)) : 0;
        if (clear16 == 0) return look;
        const RenderFaceLook*& twin = clear_looks[{look, clear16}];
        if (twin == nullptr) {
            out->looks.push_back(RenderFaceLook{look->page, look->env_mapped, look->two_sided, clear16});
            twin = &out->looks.back();
        }
        return twin;
    };

    // Per object, the look of every face.
    std::map<std::pair<int, int>, const RenderFaceLook*> slot_looks;  // (slot, env)
    for_each_object(scene, [&](const MeshObject* object) {
        ViewerObjectLooks& entry = out->objects[object];
        entry.face_looks.assign(static_cast<size_t>(object->face_count), nullptr);
        const SlotChoice choice = slot_choice(slots, object->id);
        bool any_env = false;
        if (choice.textured) {
            const int env = choice.env ? 1 : 0;
            const RenderFaceLook*& look = slot_looks[{object->id, env}];
            if (look == nullptr) {
                out->looks.push_back(RenderFaceLook{texture_slots[object->id].texels, env, 0, 0});
                look = &out->looks.back();
            }
            std::fill(entry.face_looks.begin(), entry.face_looks.end(), look);
            any_env = env == 1;
        } else {
            const bool mapped = !choice.env && has_mapping(object);
            for (int32_t f = 0; f < object->face_count; ++f) {
                const Face& face = object->faces[f];
                const Material* material = face.material;
                const auto use = uses.find(material);
                const RgbImage* map = mapped && use != uses.end() ? usable_map(material) : nullptr;
                const RenderFaceLook* look = nullptr;
                if (map != nullptr) {
                    look = map_looks[map];
                    if (entry.corner_texels.empty()) entry.corner_texels.assign(6 * static_cast<size_t>(object->face_count), 0.0f);
                    const Vertex* corners[3] = {face.va, face.vb, face.vc};
                    viewer_face_texels(corners, material->texture, &entry.corner_texels[6 * static_cast<size_t>(f)]);
                } else {
                    look = env_looks[material];
                }
                if (look != nullptr && material != nullptr && (material->flags & MAT_TWOSIDED) != 0) look = both_sides(look);
                if (look != nullptr && material != nullptr) look = see_through(look, material->transparency);
                entry.face_looks[f] = look;
                any_env = any_env || (look != nullptr && look->env_mapped == 1);
            }
        }
        entry.looks.face_looks = entry.face_looks.data();
        entry.looks.corner_texels = entry.corner_texels.empty() ? nullptr : entry.corner_texels.data();
        entry.looks.any_env_mapped = any_env;
        entry.looks.corner_normals = nullptr;
        if (any_env) {
            scn_corner_plan(object, &entry.plan);
            entry.positions.resize(static_cast<size_t>(object->vertex_count));
            entry.corner_normals.resize(3 * static_cast<size_t>(object->face_count));
        }
    });
}

const RenderObjectLooks* viewer_object_looks(const MeshObject* object, void* context) {
    ViewerLooks* looks = static_cast<ViewerLooks*>(context);
    if (looks == nullptr || (object->flags & (OBJ_HIDDEN | OBJ_DISPLAY_HIDDEN)) != 0) return nullptr;
    const auto found = looks->objects.find(object);
    if (found == looks->objects.end()) return nullptr;
    ViewerObjectLooks& entry = found->second;
    if (entry.face_looks.size() != static_cast<size_t>(object->face_count)) return nullptr;
    // The corner normals of this frame, from the camera-space positions the
    // update left in the vertices.
    entry.looks.corner_normals = nullptr;
    if (entry.looks.any_env_mapped && entry.plan.face_count == object->face_count &&
        entry.plan.vertex_count == object->vertex_count && entry.positions.size() == static_cast<size_t>(object->vertex_count)) {
        for (int32_t i = 0; i < object->vertex_count; ++i) entry.positions[i] = object->vertices[i].transformed;
        scn_corner_normals(entry.plan, entry.positions.data(), entry.corner_normals.data());
        entry.looks.corner_normals = entry.corner_normals.data();
    }
    return &entry.looks;
}
