// The converter's public face: documents made, written, counted and freed,
// and a whole conversion of a file in one call.
#include <cmath>
#include <cstdlib>
#include <set>

#include "gltf/document.h"
#include "gltf/names.h"
#include "maps/maps.h"

namespace {

using Json = nlohmann::ordered_json;

// A missing key and a value that is not an array both give 0, so callers need no check of their
// own.
int64_t size_of(const Json& json, const char* key) {
    const auto found = json.find(key);
    return found != json.end() && found->is_array() ? static_cast<int64_t>(found->size()) : 0;
}

// The element count of accessor `index`, 0 when there is none.
int64_t accessor_count(const Json& json, const Json& index) {
    // The sign is tested before the index is read as size_t, since a negative one would turn into
    // a huge value. The contains tests must come before each [] because the JSON is const, where
    // [] cannot add a missing key.
    if (!index.is_number_integer() || index.get<int64_t>() < 0 || !json.contains("accessors")) return 0;
    const Json& accessors = json["accessors"];
    const size_t i = index.get<size_t>();
    if (i >= accessors.size() || !accessors[i].contains("count") || !accessors[i]["count"].is_number_integer())
        return 0;
    return accessors[i]["count"].get<int64_t>();
}

// Takes a scene in any state of loading: null when the allocation failed, or with one or both
// lists unset. The lists go first, as they are reached through the scene.
void release(Scene* scene) {
    if (!scene) return;
    if (scene->world_first) scn_free_world(scene);
    if (scene->motion_first) scn_free_motion(scene);
    std::free(scene);
}

}  // namespace

// Sampling tests SCN_MORPH in the engine's flags and records no morph without it, so a caller that
// loads a scene itself needs these flags set before gltf_build.
uint32_t gltf_engine_flags() { return export_engine_flags(); }

// The caller owns the result and frees it with gltf_free; on failure it is null and *error says
// why. Building makes the scene the engine's current one and steps it through its frames, so it is
// left at the last frame sampled.
GltfDocument* gltf_build(Scene* scene, const std::string& scene_file, const GltfOptions& options,
                         std::string* error) {
    GltfDocument* document = new GltfDocument;
    if (!export_build(scene, scene_file, options, &document->document, error)) {
        delete document;
        return nullptr;
    }
    return document;
}

// Null is fine here, and gltf_convert_file relies on that after a failed build.
void gltf_free(GltfDocument* document) { delete document; }

bool gltf_path_ok(const std::string& path) { return export_path_ok(path); }

bool gltf_write_file(const GltfDocument* document, const std::string& path, std::string* error) {
    if (!document) {
        *error = path + ": no document";
        return false;
    }
    return export_write(&document->document, path, error);
}

bool gltf_write_glb(const GltfDocument* document, std::vector<uint8_t>* out, std::string* error) {
    if (!document) {
        *error = "no document";
        return false;
    }
    return export_glb_bytes(&document->document, out, error);
}

bool gltf_convert_file(const std::string& scene_file, const std::string& out_path, const GltfOptions& options,
                       std::string* error) {
    // Checked before the engine is started, so a wrong extension costs no loading and leaves
    // nothing to undo.
    if (!gltf_path_ok(out_path)) {
        *error = out_path + ": the output must be a .glb or a .gltf file";
        return false;
    }
    scn_init(gltf_engine_flags());
    Scene* scene = nullptr;
    SceneError load = scn_alloc_scene(&scene);
    // Each step runs only if the one before succeeded, so `load` keeps the first failure for the
    // message.
    if (load == SCN_OK) load = scn_load_world(scene_file.c_str(), scene);
    if (load == SCN_OK) load = scn_load_motion(scene_file.c_str(), scene);
    if (load != SCN_OK) {
        *error = scene_file + ": " + scn_error_text(load);
        release(scene);
        scn_init(0);
        return false;
    }
    GltfDocument* document = gltf_build(scene, scene_file, options, error);
    // The scene can go before the file is written: the build moves its own JSON, bytes and images
    // into the document. From here on, success or not, the engine is set back to no flags.
    release(scene);
    scn_init(0);
    // A failed build skips the write, which keeps the build's message in *error.
    const bool written = document && gltf_write_file(document, out_path, error);
    gltf_free(document);
    return written;
}

// Counts what the file holds, not what an export shows: hidden objects and lights switched off
// count here, while the build gives them no mesh or light.
void gltf_count_scene(const Scene* scene, GltfCounts* out) {
    *out = GltfCounts{};
    if (!scene) return;
    for (const WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type == WORLD_OBJECT) {
            const MeshObject* o = static_cast<const MeshObject*>(n->element);
            if (o->faces && o->face_count > 0) {
                out->meshes += 1;
                out->faces += o->face_count;
            }
        } else if (n->type == WORLD_CAMERA) {
            out->cameras += 1;
        } else if (n->type == WORLD_LIGHT) {
            out->lights += 1;
        } else if (n->type == WORLD_MATERIAL) {
            const Material* m = static_cast<const Material*>(n->element);
            out->materials += 1;
            if (m->texture.file && *m->texture.file) out->maps += 1;
        }
    }
    // The whole frames the engine accepts: the first to the last before the
    // range's end.
    if (scene->motion_first) {
        // A range of 0.5 to 10 gives first 1 and last 9, so 9 frames; an end of 10.25 gives last
        // 10, as frame 10 then lies before the end. The build picks its frames by the same rule.
        const double first = std::ceil(static_cast<double>(scene->frame_start));
        const double last = std::ceil(static_cast<double>(scene->frame_end)) - 1.0;
        if (std::isfinite(first) && std::isfinite(last) && first <= last && first >= 0)
            out->frames = static_cast<int64_t>(last - first + 1);
    }
}

void gltf_count_document(const GltfDocument* document, GltfCounts* out) {
    *out = GltfCounts{};
    if (!document) return;
    const Json& json = document->document.json;
    out->meshes = size_of(json, "meshes");
    if (json.contains("meshes")) {
        // A mesh has one primitive per material, each with its own index list, so the lists are
        // summed. Three indices make a face: 36 count as 12. Faces naming a missing vertex were
        // dropped in the build and are not in this sum.
        for (const Json& mesh : json["meshes"]) {
            if (!mesh.contains("primitives")) continue;
            for (const Json& primitive : mesh["primitives"])
                if (primitive.contains("indices")) out->faces += accessor_count(json, primitive["indices"]) / 3;
        }
    }
    out->cameras = size_of(json, "cameras");
    if (json.contains("extensions") && json["extensions"].contains("KHR_lights_punctual"))
        out->lights = size_of(json["extensions"]["KHR_lights_punctual"], "lights");
    out->materials = size_of(json, "materials");
    // These are pictures, not materials with a map: materials that share their files share one
    // image, and texture slots add theirs.
    out->maps = static_cast<int64_t>(document->document.images.size());
    // The samplers share one input accessor with a time per frame, so the first tells the count.
    // No animation is written when nothing changes or there are fewer than two frames, and the
    // count then stays 0.
    if (json.contains("animations") && !json["animations"].empty()) {
        const Json& animation = json["animations"][0];
        if (animation.contains("samplers") && !animation["samplers"].empty() &&
            animation["samplers"][0].contains("input"))
            out->frames = accessor_count(json, animation["samplers"][0]["input"]);
    }
}

// Reports only texture maps, one entry per material whose map is missing or unreadable. Without a
// document no map counts as shown, so each one found is read.
std::vector<GltfMapProblem> gltf_map_problems(const Scene* scene, const std::string& scene_file,
                                              const GltfDocument* document) {
    std::vector<GltfMapProblem> problems;
    if (!scene) return problems;
    // The materials the document shows with a map, by name.
    std::set<std::string> shown;
    if (document && document->document.json.contains("materials")) {
        for (const Json& m : document->document.json["materials"]) {
            if (m.contains("name") && m["name"].is_string() && m.contains("pbrMetallicRoughness") &&
                m["pbrMetallicRoughness"].contains("baseColorTexture"))
                shown.insert(m["name"].get<std::string>());
        }
    }
    for (const WorldNode* n = scene->world_first; n; n = n->next) {
        if (n->type != WORLD_MATERIAL) continue;
        const Material* m = static_cast<const Material*>(n->element);
        if (!m->texture.file || !*m->texture.file) continue;
        // The build writes material names through the same conversion; comparing the raw name
        // would miss those it changes.
        const std::string name = gltf_utf8_name(m->name);
        const std::string path = map_find(scene_file, m->texture.file);
        std::string reason;
        if (path.empty()) {
            reason = "not found";
        } else if (!shown.count(name)) {
            // Found but not shown: either no face shows it (no mapping
            // coordinates), or the picture did not read. Only a read tells.
            MapImage image;
            reason = map_load(path, &image);
        }
        // An empty reason means the map is shown, or that it reads well and merely appears on no
        // face.
        if (!reason.empty()) problems.push_back({name, gltf_utf8_name(m->texture.file), reason});
    }
    return problems;
}
