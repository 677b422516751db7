// export_scene FILE OUT.glb: converts a scene through the installed glTF
// converter, once in one call and once step by step into bytes in memory;
// the two must agree. Says "glb B bytes, meshes M, faces F, frames N".
#include <mode13/gltf.h>
#include <mode13/scene/scene.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    std::string error;
    if (!gltf_convert_file(argv[1], argv[2], GltfOptions{}, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    scn_init(gltf_engine_flags());
    Scene* scene = nullptr;
    if (scn_alloc_scene(&scene) != SCN_OK || scn_load_world(argv[1], scene) != SCN_OK ||
        scn_load_motion(argv[1], scene) != SCN_OK)
        return 1;
    GltfDocument* document = gltf_build(scene, argv[1], GltfOptions{}, &error);
    std::vector<uint8_t> bytes;
    if (!document || !gltf_write_glb(document, &bytes, &error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    GltfCounts carried;
    gltf_count_document(document, &carried);
    gltf_free(document);
    scn_free_world(scene);
    scn_free_motion(scene);
    std::free(scene);

    std::ifstream in(argv[2], std::ios::binary);
    const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (written != bytes) {
        std::fprintf(stderr, "the file and the bytes differ\n");
        return 1;
    }
    std::printf("glb %zu bytes, meshes %lld, faces %lld, frames %lld\n", bytes.size(),
                static_cast<long long>(carried.meshes), static_cast<long long>(carried.faces),
                static_cast<long long>(carried.frames));
    return 0;
}
