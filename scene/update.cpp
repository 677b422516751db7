// The world update: tracks into elements, object matrices, the hierarchy,
// the cameras, and every mesh vertex into the current camera's space.
// Nothing here allocates.
#include <cmath>
#include <cstring>

#include "scene/cpu_features.h"
#include "scene/math/matrix_avx.h"
#include "scene/scene.h"

namespace {

#ifdef SCN_MATRIX_AVX
// The processors that have AVX transform the points four doubles at a time,
// with the floats mat_transform_point gives.
__attribute__((target("avx"))) void transform_points_avx(const Matrix& m, Vertex* v, int32_t count) {
    MatrixColumns columns;
    mat_columns(m, &columns);
    for (int32_t i = 0; i < count; ++i) {
        // The position and the float after it, inside the vertex.
        const __m128 f = mat_columns_apply(columns, _mm_loadu_ps(&v[i].position.x));
        _mm_storel_pi(reinterpret_cast<__m64*>(&v[i].transformed.x), f);
        _mm_store_ss(&v[i].transformed.z, _mm_movehl_ps(f, f));
    }
}
#endif

constexpr double kPi = 3.14159265359;
constexpr double kDegToRad = kPi / 180.0;

// The track of one slot, or null when the node has no slot block.
Track* slot(const MotionNode* node, int index) {
    return node->tracks ? node->tracks[index] : nullptr;
}

bool has_keys(const Track* track) { return track && track->key_count > 0; }

// True for an object node whose position, scale and rotation tracks hold no
// keys: it does not place its object.
bool places_nothing(const MotionNode* node) {
    return node->type == KEY_OBJECT && !has_keys(slot(node, 0)) && !has_keys(slot(node, 1)) &&
           !has_keys(slot(node, 2));
}

// Where the file puts an object that nothing animates: its mesh matrix, with
// the pivot that the keyframer took off its vertices put back.
void place_static(MeshObject* object) {
    mat_pretranslate(&object->pivot, &object->mesh_matrix, &object->matrix);
}

void update_object(MotionNode* node, bool place_static_objects) {
    MeshObject* object = static_cast<MeshObject*>(node->element);
    const float f = scn_engine.scene->frame;
    scn_track_vec3(slot(node, 0), f, &object->translate);
    scn_track_vec3(slot(node, 1), f, &object->scale);
    scn_track_rotation(slot(node, 2), f, &object->rotation);
    int32_t hidden = 0;
    scn_track_hide(slot(node, 4), f, &hidden);
    bool morphing = scn_track_morph(slot(node, 3), f, &object->morph) == SCN_OK;

    // The node places the object unless its tracks hold no keys; the update
    // cleared the mark of every object before the track step.
    const bool still = places_nothing(node);
    if (!still) object->flags |= OBJ_ANIMATED;

    if (morphing)
        object->flags |= OBJ_MORPH;
    else
        object->flags &= ~OBJ_MORPH;
    if (hidden != 0)
        object->flags |= OBJ_HIDDEN;
    else
        object->flags &= ~OBJ_HIDDEN;

    // A node that places nothing leaves the object where the file put it.
    if (place_static_objects && still) return;

    // Scaled first, then rotated, then moved. The quaternion is used as it
    // stands, not normalised.
    Matrix r, s;
    quat_to_matrix(&object->rotation, &r);
    r.m[0][3] = object->translate.x;
    r.m[1][3] = object->translate.y;
    r.m[2][3] = object->translate.z;
    mat_from_scale(&object->scale, &s);
    mat_multiply(&r, &s, &object->matrix);
}

// The point of its element that a camera or light node's position track
// drives and the hierarchy moves; null for the other node types.
Vec3* driven_point(MotionNode* node) {
    switch (node->type) {
        case KEY_CAMERA: return &static_cast<Camera*>(node->element)->position;
        case KEY_CAMERA_TARGET: return &static_cast<Camera*>(node->element)->target;
        case KEY_OMNI:
        case KEY_SPOT: return &static_cast<Light*>(node->element)->position;
        case KEY_LIGHT_TARGET: return &static_cast<Light*>(node->element)->target;
        default: return nullptr;
    }
}

bool same_bits(const Vec3& a, const Vec3& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Puts the node's own point back before its track is evaluated: where the
// last update moved it is not where this one starts. A point that was
// changed from outside since is taken as the own point.
void start_from_own_point(MotionNode* node) {
    Vec3* point = driven_point(node);
    if (!point) return;
    if (!node->own_kept || !same_bits(*point, node->left_point)) {
        node->own_point = *point;
        node->own_kept = true;
    } else {
        *point = node->own_point;
    }
}

// Every node's point back to its own, all before any track is evaluated, so
// that a track of one node writing a point that another node shares stays.
void start_from_own_points(Scene* scene) {
    for (MotionNode* node = scene->motion_first; node; node = node->next)
        if (node->element) start_from_own_point(node);
}

// Notes where the update left every node's point, once the hierarchy has
// moved them.
void note_left_points(Scene* scene) {
    for (MotionNode* node = scene->motion_first; node; node = node->next)
        if (node->element)
            if (const Vec3* point = driven_point(node)) node->left_point = *point;
}

void track_step(Scene* scene, bool place_static_objects) {
    const float f = scene->frame;
    for (MotionNode* node = scene->motion_first; node; node = node->next) {
        if (!node->element) continue;
        switch (node->type) {
            case KEY_CAMERA: {
                Camera* camera = static_cast<Camera*>(node->element);
                scn_track_vec3(slot(node, 0), f, &camera->position);
                scn_track_float(slot(node, 1), f, &camera->fov);
                scn_track_float(slot(node, 2), f, &camera->roll);
                break;
            }
            case KEY_CAMERA_TARGET:
                scn_track_vec3(slot(node, 0), f, &static_cast<Camera*>(node->element)->target);
                break;
            case KEY_OMNI: {
                Light* light = static_cast<Light*>(node->element);
                scn_track_vec3(slot(node, 0), f, &light->position);
                scn_spline_vec3(slot(node, 1), f, &light->color);
                break;
            }
            case KEY_SPOT: {
                Light* light = static_cast<Light*>(node->element);
                scn_track_vec3(slot(node, 0), f, &light->position);
                scn_spline_vec3(slot(node, 1), f, &light->color);
                scn_track_float(slot(node, 2), f, &light->roll);
                break;
            }
            case KEY_LIGHT_TARGET:
                scn_track_vec3(slot(node, 0), f, &static_cast<Light*>(node->element)->target);
                break;
            case KEY_OBJECT:
                update_object(node, place_static_objects);
                break;
            case KEY_AMBIENT:
                scn_spline_vec3(slot(node, 0), f, &static_cast<Ambient*>(node->element)->color);
                break;
            default:
                break;
        }
    }
}

// A parent precedes its children in the motion list, so by the time a node's
// children are visited its own matrix holds all its ancestors: one pass
// resolves chains of any depth.
void hierarchy_step(Scene* scene, bool place_static_objects) {
    for (MotionNode* p = scene->motion_first; p; p = p->next) {
        if (!p->element) continue;
        if (p->type == KEY_OBJECT) {
            const Matrix w = static_cast<MeshObject*>(p->element)->matrix;
            for (MotionNode* c = p->child; c; c = c->sibling) {
                if (!c->element) continue;
                switch (c->type) {
                    case KEY_OBJECT: {
                        // An object placed where the file puts it is there
                        // already, whatever its parent does.
                        if (place_static_objects && places_nothing(c)) break;
                        MeshObject* child = static_cast<MeshObject*>(c->element);
                        mat_multiply(&w, &child->matrix, &child->matrix);
                        break;
                    }
                    case KEY_CAMERA: {
                        Camera* camera = static_cast<Camera*>(c->element);
                        mat_transform_point(&w, &camera->position, &camera->position);
                        break;
                    }
                    case KEY_CAMERA_TARGET: {
                        Camera* camera = static_cast<Camera*>(c->element);
                        mat_transform_point(&w, &camera->target, &camera->target);
                        break;
                    }
                    case KEY_OMNI:
                    case KEY_SPOT: {
                        Light* light = static_cast<Light*>(c->element);
                        mat_transform_point(&w, &light->position, &light->position);
                        break;
                    }
                    case KEY_LIGHT_TARGET: {
                        Light* light = static_cast<Light*>(c->element);
                        mat_transform_point(&w, &light->target, &light->target);
                        break;
                    }
                    default:
                        break;
                }
            }
        } else if (p->type == KEY_CAMERA) {
            // Lights under a camera follow its position, not its orientation.
            const Camera* camera = static_cast<Camera*>(p->element);
            for (MotionNode* c = p->child; c; c = c->sibling) {
                if (!c->element || (c->type != KEY_OMNI && c->type != KEY_SPOT)) continue;
                Light* light = static_cast<Light*>(c->element);
                vec3_add(&camera->position, &light->position, &light->position);
            }
        }
    }
}

bool index_ok(const MeshObject* object, int32_t i) { return i >= 0 && i < object->vertex_count; }

// The normal steps on either the loaded positions (into `normal`) or the
// transformed ones (into `transformed_normal`). Each vertex takes the
// normalised sum of the normals of the faces that use it: the mean that the
// sum divided by the count would give points the same way, so no count is
// kept and nothing is allocated.
void compute_normals(MeshObject* object, bool transformed) {
    if (!object->vertices || !object->faces || object->vertex_count <= 0) return;
    auto position = [transformed](const Vertex* v) {
        return transformed ? &v->transformed : &v->position;
    };
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        Vertex* v = &object->vertices[i];
        vec3_zero(transformed ? &v->transformed_normal : &v->normal);
    }
    for (int32_t j = 0; j < object->face_count; ++j) {
        Face* face = &object->faces[j];
        Vec3* out = transformed ? &face->transformed_normal : &face->normal;
        vec3_zero(out);
        if (!face->va || !face->vb || !face->vc) continue;
        Vec3 e1, e2;
        vec3_sub(position(face->va), position(face->vb), &e1);
        vec3_sub(position(face->vb), position(face->vc), &e2);
        vec3_cross(&e1, &e2, out);
        vec3_normalize(out, out);
        // A face that names one vertex twice counts once for it.
        const int32_t ids[3] = {face->a, face->b, face->c};
        for (int k = 0; k < 3; ++k) {
            if (!index_ok(object, ids[k])) continue;
            if ((k >= 1 && ids[k] == ids[0]) || (k == 2 && ids[2] == ids[1])) continue;
            Vertex* v = &object->vertices[ids[k]];
            Vec3* sum = transformed ? &v->transformed_normal : &v->normal;
            vec3_add(sum, out, sum);
        }
    }
    for (int32_t i = 0; i < object->vertex_count; ++i) {
        Vertex* v = &object->vertices[i];
        Vec3* n = transformed ? &v->transformed_normal : &v->normal;
        vec3_normalize(n, n);
    }
}

// The mesh object of the world node with this id, or null when none is.
const MeshObject* morph_shape(int32_t id) {
    WorldNode* node = nullptr;
    scn_find_by_id(id, &node);
    if (!node || node->type != WORLD_OBJECT) return nullptr;
    return static_cast<const MeshObject*>(node->element);
}

// A morph is applied only when both shapes exist and have at least the
// vertices (and, for blended normals, the faces) that the object reads.
bool morph_usable(const MeshObject* o, const MeshObject* s, const MeshObject* t,
                  bool face_normals) {
    if (!s || !t) return false;
    if (o->vertex_count > 0) {
        if (!o->vertices || !s->vertices || !t->vertices) return false;
        if (s->vertex_count < o->vertex_count || t->vertex_count < o->vertex_count) return false;
    }
    if (face_normals && o->face_count > 0 && o->faces) {
        if (!s->faces || !t->faces) return false;
        if (s->face_count < o->face_count || t->face_count < o->face_count) return false;
    }
    return true;
}

// Every entry +0: the matrix of an object that nothing places, which takes
// every finite point to +0.
bool is_zero_matrix(const Matrix& m) {
    static const Matrix zero{};
    return std::memcmp(&m, &zero, sizeof zero) == 0;
}

// The matrices are copied into locals whose addresses stay here, so that the
// loops need not reload them after every vertex they write. Points that
// already hold what the matrix gives them (transformed_is_zero) are left as
// they are: the frame-0 update of a load would otherwise read and write
// every vertex of every mesh that nothing places.
void transform_plain(MeshObject* o, const Matrix* matrix, const Matrix* normals_matrix,
                     bool normals, bool points_hold_zero) {
    mat_transform_point(&o->matrix, &o->box_min, &o->world_box_min);
    mat_transform_point(&o->matrix, &o->box_max, &o->world_box_max);
    if (!o->vertices) return;
    const int32_t count = o->vertex_count;
    Vertex* v = o->vertices;
    const Matrix m = *matrix;
    if (!points_hold_zero || !is_zero_matrix(m)) {
#ifdef SCN_MATRIX_AVX
        if (scn_cpu_has_avx())
            transform_points_avx(m, v, count);
        else
#endif
            for (int32_t i = 0; i < count; ++i)
                mat_transform_point(&m, &v[i].position, &v[i].transformed);
    }
    if (!normals) return;
    const Matrix n = *normals_matrix;
    for (int32_t i = 0; i < count; ++i)
        mat_transform_vector(&n, &v[i].normal, &v[i].transformed_normal);
    if (!o->faces) return;
    for (int32_t j = 0; j < o->face_count; ++j)
        mat_transform_vector(&n, &o->faces[j].normal, &o->faces[j].transformed_normal);
}

void transform_morph(MeshObject* o, const MeshObject* s, const MeshObject* t, const Matrix* m,
                     const Matrix* n) {
    const float alpha = o->morph.alpha;
    Vec3 box;
    vec3_lerp(&s->box_min, &t->box_min, alpha, &box);
    mat_transform_point(&o->matrix, &box, &o->world_box_min);
    vec3_lerp(&s->box_max, &t->box_max, alpha, &box);
    mat_transform_point(&o->matrix, &box, &o->world_box_max);

    Vertex* v = o->vertices;
    const int32_t count = o->vertex_count;
    for (int32_t i = 0; i < count; ++i) {
        Vec3 p;
        vec3_lerp(&s->vertices[i].position, &t->vertices[i].position, alpha, &p);
        mat_transform_point(m, &p, &v[i].transformed);
    }
    const uint32_t flags = scn_engine.flags;
    if (!(flags & SCN_NORMALS)) return;
    if (flags & SCN_MORPH_NORMALS) {
        for (int32_t i = 0; i < count; ++i) {
            Vec3 nv;
            vec3_lerp(&s->vertices[i].normal, &t->vertices[i].normal, alpha, &nv);
            mat_transform_vector(n, &nv, &v[i].transformed_normal);
        }
        if (!o->faces) return;
        for (int32_t j = 0; j < o->face_count; ++j) {
            Vec3 nf;
            vec3_lerp(&s->faces[j].normal, &t->faces[j].normal, alpha, &nf);
            mat_transform_vector(n, &nf, &o->faces[j].transformed_normal);
        }
    } else if (flags & SCN_MORPH_RENORMAL) {
        compute_normals(o, true);
    } else {
        for (int32_t i = 0; i < count; ++i)
            mat_transform_vector(n, &v[i].normal, &v[i].transformed_normal);
        if (!o->faces) return;
        for (int32_t j = 0; j < o->face_count; ++j)
            mat_transform_vector(n, &o->faces[j].normal, &o->faces[j].transformed_normal);
    }
}

}  // namespace

void scn_compute_normals(MeshObject* object) {
    if (object) compute_normals(object, false);
}

void scn_build_camera(Camera* camera) {
    Vec3 d;
    vec3_sub(&camera->target, &camera->position, &d);
    const float length = vec3_length(&d);
    const double t = std::tan(static_cast<double>(camera->fov) * 0.5 * kDegToRad);

    // A field of view of 0 (or a zero aspect) has no finite projection: the
    // scales become 0 and the picture collapses onto its centre instead of
    // dividing by zero.
    const bool flat = static_cast<float>(t) == 0.0f;
    camera->scale_x = flat ? 0.0f : static_cast<float>(camera->screen_width * 0.5 / t);
    camera->scale_y = flat || camera->aspect == 0.0f
                          ? 0.0f
                          : static_cast<float>(camera->screen_height * 0.5 / camera->aspect / t);

    // A direction without a horizontal part (straight up or down, or none at
    // all) has yaw 0 whatever the signs of its zeros: atan2 would give a half
    // turn for a z of -0.0 and so flip the picture.
    const double yaw = d.x == 0.0f && d.z == 0.0f
                           ? 0.0
                           : -std::atan2(static_cast<double>(d.x), static_cast<double>(d.z));
    double sine = static_cast<double>(d.y) / length;
    if (sine > 1.0) sine = 1.0;  // rounding must not push asin out of its range
    if (sine < -1.0) sine = -1.0;
    const double pitch = std::asin(sine);
    const double bank = -static_cast<double>(camera->roll) * kDegToRad;
    const double sy = std::sin(yaw), cy = std::cos(yaw);
    const double sp = std::sin(pitch), cp = std::cos(pitch);
    const double sb = std::sin(bank), cb = std::cos(bank);

    Matrix r;
    r.m[0][0] = static_cast<float>(sy * sp * sb + cy * cb);
    r.m[0][1] = static_cast<float>(cp * sb);
    r.m[0][2] = static_cast<float>(sy * cb - cy * sp * sb);
    r.m[0][3] = 0.0f;
    r.m[1][0] = static_cast<float>(sy * sp * cb - cy * sb);
    r.m[1][1] = static_cast<float>(cp * cb);
    r.m[1][2] = static_cast<float>(-cy * sp * cb - sy * sb);
    r.m[1][3] = 0.0f;
    r.m[2][0] = static_cast<float>(-sy * cp);
    r.m[2][1] = static_cast<float>(sp);
    r.m[2][2] = static_cast<float>(cy * cp);
    r.m[2][3] = 0.0f;

    // World point p goes to R (p - position).
    Vec3 back;
    vec3_negate(&camera->position, &back);
    mat_pretranslate(&back, &r, &camera->matrix);
}

void scn_transform_objects() {
    Scene* scene = scn_engine.scene;
    if (!scene) return;
    const uint32_t flags = scn_engine.flags;
    const Camera* camera = scn_engine.camera;
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT || !node->element) continue;
        MeshObject* o = static_cast<MeshObject*>(node->element);
        const bool points_hold_zero = o->transformed_is_zero;
        o->transformed_is_zero = false;
        Matrix m, n;
        if (camera)
            mat_multiply(&camera->matrix, &o->matrix, &m);
        else
            m = o->matrix;
        // The normals' matrix serves only the normals.
        if (flags & SCN_NORMALS)
            mat_normalize(&o->matrix, &n);
        else
            n = Matrix{};

        if ((flags & SCN_MORPH) && (o->flags & OBJ_MORPH)) {
            const MeshObject* s = morph_shape(o->morph.from);
            const MeshObject* t = morph_shape(o->morph.to);
            bool face_normals = (flags & SCN_NORMALS) && (flags & SCN_MORPH_NORMALS);
            if (morph_usable(o, s, t, face_normals)) {
                transform_morph(o, s, t, &m, &n);
                continue;
            }
        }
        transform_plain(o, &m, &n, (flags & SCN_NORMALS) != 0, points_hold_zero);
    }
}

SceneError scn_update() {
    Scene* scene = scn_engine.scene;
    // Placing still objects needs no keyframer: a file without one is a
    // world to show as it stands.
    const bool place_static_objects = (scn_engine.flags & SCN_PLACE_STATIC) != 0;
    if (!scene || !scene->world_first || (!scene->motion_first && !place_static_objects))
        return SCN_ERR_NO_SCENE;
    // Objects that nothing animates are placed first; the track step then
    // gives every animated one its own matrix, and marks it animated.
    for (WorldNode* node = scene->world_first; node; node = node->next) {
        if (node->type != WORLD_OBJECT || !node->element) continue;
        MeshObject* object = static_cast<MeshObject*>(node->element);
        object->flags &= ~OBJ_ANIMATED;
        if (place_static_objects) place_static(object);
    }
    start_from_own_points(scene);
    track_step(scene, place_static_objects);
    if (scn_engine.flags & SCN_HIERARCHY) hierarchy_step(scene, place_static_objects);
    note_left_points(scene);
    for (MotionNode* node = scene->motion_first; node; node = node->next)
        if (node->type == KEY_CAMERA && node->element)
            scn_build_camera(static_cast<Camera*>(node->element));
    // Cameras without a node of their own are built too, so that any camera
    // of the file can be the current one.
    if (place_static_objects) {
        for (WorldNode* node = scene->world_first; node; node = node->next)
            if (node->type == WORLD_CAMERA && node->element)
                scn_build_camera(static_cast<Camera*>(node->element));
    }
    if (scn_engine.flags & SCN_TRANSFORM) scn_transform_objects();
    return SCN_OK;
}

bool scn_object_is_static(const MeshObject* object) {
    return object && !(object->flags & OBJ_ANIMATED);
}
