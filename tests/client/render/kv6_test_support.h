// A KV6 image made by hand, laid out byte for byte as the format has it: the loader's tests and
// the drawing tests build their models from it.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace kv6_test {


// One voxel of a hand-made file: column, height from the top, colour bytes, faces, normal.
struct FileVoxel {
    int x, y, z;
    uint8_t r, g, b;
    uint8_t visibility;
    uint8_t normal;
};

struct Kv6Image {
    uint32_t xsiz, ysiz, zsiz;
    float xpiv, ypiv, zpiv;
    std::vector<FileVoxel> voxels;  // any order; written column by column

    Kv6Image(uint32_t x, uint32_t y, uint32_t z, float px = 0, float py = 0, float pz = 0)
        : xsiz(x), ysiz(y), zsiz(z), xpiv(px), ypiv(py), zpiv(pz) {}

    // The file as the format lays it out; numvoxs and the column counts may be overridden.
    std::vector<uint8_t> bytes(int64_t numvoxs = -1, std::map<int, int> column_counts = {}) const {
        std::vector<uint8_t> out;
        auto u32 = [&](uint32_t v) {
            for (int i = 0; i < 4; i++)
                out.push_back(static_cast<uint8_t>(v >> (8 * i)));
        };
        auto f32 = [&](float f) {
            uint32_t v;
            memcpy(&v, &f, 4);
            u32(v);
        };
        out.insert(out.end(), {'K', 'v', 'x', 'l'});
        u32(xsiz);
        u32(ysiz);
        u32(zsiz);
        f32(xpiv);
        f32(ypiv);
        f32(zpiv);
        u32(numvoxs < 0 ? static_cast<uint32_t>(voxels.size()) : static_cast<uint32_t>(numvoxs));
        std::vector<int> per_column(xsiz * ysiz, 0), per_x(xsiz, 0);
        for (uint32_t x = 0; x < xsiz; x++) {
            for (uint32_t y = 0; y < ysiz; y++) {
                for (const FileVoxel& v : voxels) {
                    if (v.x != static_cast<int>(x) || v.y != static_cast<int>(y))
                        continue;
                    out.insert(out.end(), {v.b, v.g, v.r, 0x80});
                    out.push_back(static_cast<uint8_t>(v.z));
                    out.push_back(static_cast<uint8_t>(v.z >> 8));
                    out.push_back(v.visibility);
                    out.push_back(v.normal);
                    per_column[x * ysiz + y]++;
                    per_x[x]++;
                }
            }
        }
        for (int n : per_x)
            u32(n);
        for (auto [column, n] : column_counts)
            per_column[column] = n;
        for (int n : per_column) {
            out.push_back(static_cast<uint8_t>(n));
            out.push_back(static_cast<uint8_t>(n >> 8));
        }
        return out;
    }
};

const uint8_t ALL_FACES = 63;

}  // namespace kv6_test
