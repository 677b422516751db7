// A synthetic scene for the engine benchmarks, built through the engine's own
// list and track operations: a camera, and mesh objects with position,
// rotation and scale tracks of many keys.
#pragma once

#include <cmath>
#include <cstdlib>

#include "scene/scene.h"

namespace bench_scene {

inline TrackKey* key_at(Track* track, int32_t frame) {
    TrackKey* key = static_cast<TrackKey*>(std::calloc(1, sizeof(TrackKey)));
    scn_track_append(track, key, frame);
    return key;
}

// A vector track of `keys` keys, one every `spacing` frames, wandering
// smoothly around `centre`.
inline Track* vec3_track(int keys, int spacing, float centre, float amplitude, int seed) {
    Track* track = scn_track_new();
    for (int i = 0; i < keys; ++i) {
        TrackKey* key = key_at(track, i * spacing);
        for (int c = 0; c < 3; ++c)
            key->value.f[c] = centre + amplitude * std::sin(0.37f * i + 1.3f * c + seed);
        key->tension = 0.1f * ((i + seed) % 3);
        key->continuity = 0.05f * ((i + seed) % 5) - 0.1f;
    }
    scn_spline_setup(track);
    return track;
}

// A rotation track whose keys turn 0.3 rad at a time about changing axes,
// accumulated as the keyframer reader does.
inline Track* rotation_track(int keys, int spacing, int seed) {
    Track* track = scn_track_new();
    Quat orientation;
    quat_identity(&orientation);
    float accumulated = 0;
    for (int i = 0; i < keys; ++i) {
        TrackKey* key = key_at(track, i * spacing);
        float ax = std::sin(0.5f * i + seed), ay = std::cos(0.3f * i), az = 0.5f;
        float len = std::sqrt(ax * ax + ay * ay + az * az);
        Quat q;
        quat_from_angle_axis(0.3f, ax / len, ay / len, az / len, &q);
        quat_multiply(&q, &orientation, &orientation);
        key->rotation = orientation;
        accumulated = std::trunc(accumulated + 0.3f);
        key->value.f[0] = accumulated;
        key->value.f[1] = ax / len;
        key->value.f[2] = ay / len;
        key->value.f[3] = az / len;
    }
    scn_spline_setup_rotation(track);
    return track;
}

struct Synthetic {
    Scene* scene = nullptr;
    Camera* camera = nullptr;
    long long vertex_count = 0;
};

// `objects` mesh objects of `vertices` vertices (a grid of triangles), every
// one animated by tracks of `keys` keys spread over the scene's frames.
inline Synthetic build(int objects, int vertices, int keys, uint32_t flags) {
    Synthetic s;
    scn_init(flags);
    scn_alloc_scene(&s.scene);
    scn_set_scene(s.scene);
    const int spacing = 10;
    s.scene->frame_end = static_cast<float>((keys - 1) * spacing);

    for (int o = 0; o < objects; ++o) {
        MeshObject* m = static_cast<MeshObject*>(std::calloc(1, sizeof(MeshObject)));
        m->id = o;
        m->parent = -1;
        m->vertex_count = vertices;
        m->vertices = static_cast<Vertex*>(std::calloc(vertices, sizeof(Vertex)));
        m->face_count = vertices - 2;
        m->faces = static_cast<Face*>(std::calloc(m->face_count, sizeof(Face)));
        for (int i = 0; i < vertices; ++i) {
            Vertex* v = &m->vertices[i];
            v->position = {static_cast<float>(i % 50) - 25, static_cast<float>(i / 50) - 20,
                           std::sin(0.1f * i)};
            v->normal = {0, 0, 1};
        }
        for (int j = 0; j < m->face_count; ++j) {
            Face* f = &m->faces[j];
            f->a = j;
            f->b = j + 1;
            f->c = j + 2;
            f->va = &m->vertices[j];
            f->vb = &m->vertices[j + 1];
            f->vc = &m->vertices[j + 2];
        }
        scn_add_world(WORLD_OBJECT, m);
        s.vertex_count += vertices;

        Track** slots = static_cast<Track**>(std::calloc(5, sizeof(Track*)));
        // Every fifth object is the child of the one before it.
        int32_t parent = (o % 5 != 0) ? o - 1 : -1;
        scn_add_motion(KEY_OBJECT, o, parent, slots, m);
        slots[0] = vec3_track(keys, spacing, 0.0f, 200.0f, o);
        slots[1] = vec3_track(keys, spacing, 1.0f, 0.3f, o + 7);
        slots[2] = rotation_track(keys, spacing, o);
    }

    s.camera = static_cast<Camera*>(std::calloc(1, sizeof(Camera)));
    s.camera->id = objects;
    s.camera->position = {0, 50, -600};
    s.camera->fov = 60;
    s.camera->screen_width = 320;
    s.camera->screen_height = 200;
    s.camera->aspect = 0.75f;
    scn_add_world(WORLD_CAMERA, s.camera);
    Track** slots = static_cast<Track**>(std::calloc(3, sizeof(Track*)));
    scn_add_motion(KEY_CAMERA, objects, -1, slots, s.camera);
    slots[0] = vec3_track(keys, spacing, 0.0f, 50.0f, 99);
    scn_set_camera(s.camera);
    return s;
}

inline void release(Synthetic* s) {
    scn_free_motion(s->scene);
    scn_free_world(s->scene);
    std::free(s->scene);
    scn_init(0);
}

}  // namespace bench_scene
