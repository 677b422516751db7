// Where a point of a mesh's mapping falls on its map, by the map's tiling,
// offset and angle (0xA354..0xA35C): the scene tools' shared reading, so
// that the viewer and the export tile a map the same way. The show never
// calls it; its texels are the vertices' own.
//
// Mapping units: 1 is one copy of the map. The mapping is turned by the
// angle (degrees, the map turning counter-clockwise on the surface) about
// the middle of the map's first copy, then scaled by the tiling (a tiling
// of 0, or one that is not finite, counts as 1) and moved by the offset.
// With angle 0 that is u * u_scale + u_offset.
#pragma once

#include <cmath>

#include "scene/scene_types.h"

inline void scn_map_point(const TextureMap& map, double u, double v, double* out_u, double* out_v) {
    auto usable = [](float s) { return (s == 0.0f || !std::isfinite(s)) ? 1.0 : static_cast<double>(s); };
    const double su = usable(map.u_scale), sv = usable(map.v_scale);
    const double ou = std::isfinite(map.u_offset) ? map.u_offset : 0.0;
    const double ov = std::isfinite(map.v_offset) ? map.v_offset : 0.0;
    if (map.angle != 0.0f && std::isfinite(map.angle)) {
        const double a = map.angle * 3.14159265358979323846 / 180.0;
        const double c = std::cos(a), s = std::sin(a);
        const double du = u - 0.5, dv = v - 0.5;
        u = 0.5 + c * du + s * dv;
        v = 0.5 - s * du + c * dv;
    }
    *out_u = u * su + ou;
    *out_v = v * sv + ov;
}
