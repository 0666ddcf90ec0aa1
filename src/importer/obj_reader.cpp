#include "importer/obj_reader.h"

#define TINYOBJLOADER_IMPLEMENTATION
#include <tiny_obj_loader.h>

#include <algorithm>
#include <bit>
#include <cstddef>
#include <istream>
#include <map>
#include <optional>
#include <streambuf>

namespace morvex::importer {

namespace {

// Serves the text where it lies (an istringstream would copy a file of possibly hundreds of
// megabytes once more), one line at a time, leaving out the reader's two extensions that play
// no part here and that it handles unsafely: skin weights ("vw", whose joint numbers it
// converts to int even when they are infinite) and tags ("t", where a line of a few bytes
// makes it allocate hundreds of kilobytes). Lines end at CR or LF, as the reader splits them.
class ObjLines : public std::streambuf {
 public:
  explicit ObjLines(std::string_view text) : next_(text.data()), end_(text.data() + text.size()) {}

 protected:
  int_type underflow() override {
    while (next_ != end_) {
      char* begin = const_cast<char*>(next_);
      const char* line_end = next_;
      while (line_end != end_ && *line_end != '\n' && *line_end != '\r')
        ++line_end;
      if (line_end != end_)
        ++line_end;  // the terminator goes with its line
      next_ = line_end;
      if (!is_left_out(begin, line_end)) {
        setg(begin, begin, const_cast<char*>(line_end));
        return traits_type::to_int_type(*begin);
      }
    }
    return traits_type::eof();
  }

 private:
  static bool is_space(const char* p, const char* end) {
    return p != end && (*p == ' ' || *p == '\t');
  }

  // The reader's own test of a line's kind: after blanks and tabs, "vw" or "t", then a blank
  // or tab.
  static bool is_left_out(const char* p, const char* end) {
    while (is_space(p, end))
      ++p;
    if (end - p >= 3 && p[0] == 'v' && p[1] == 'w' && is_space(p + 2, end))
      return true;
    return end - p >= 2 && p[0] == 't' && is_space(p + 1, end);
  }

  const char* next_;
  const char* end_;
};

// Materials play no part: no other file is opened.
class NoMaterials : public tinyobj::MaterialReader {
 public:
  bool operator()(const std::string&, std::vector<tinyobj::material_t>*,
                  std::map<std::string, int>*, std::string*, std::string*) override {
    return true;
  }
};

// The reader refuses a line only for an index of 0 (or no number) on an f, l or p line (and
// for a bad vw line, which never reaches it); the message names the line's kind.
ObjReaderError refused_line(const std::string& message) {
  if (message.find("`f' line") != std::string::npos)
    return ObjReaderError::FaceParseError;
  return ObjReaderError::GenericFailure;
}

// An index the reader resolved (absolute or relative) against `count` elements; -1 means the
// corner names none.
bool in_range(int index, size_t count) {
  return index >= 0 && static_cast<size_t>(index) < count;
}

// The first corner, in file order, whose position, texture coordinate or normal index lies
// outside the file's data; checked in that order per corner.
std::optional<ObjReaderError> find_bad_index(const tinyobj::attrib_t& attrib,
                                             const std::vector<tinyobj::shape_t>& shapes) {
  const size_t position_count = attrib.vertices.size() / 3;
  const size_t texcoord_count = attrib.texcoords.size() / 2;
  const size_t normal_count = attrib.normals.size() / 3;
  for (const tinyobj::shape_t& shape : shapes) {
    for (const tinyobj::index_t& corner : shape.mesh.indices) {
      if (!in_range(corner.vertex_index, position_count))
        return ObjReaderError::FaceVertexOutOfBounds;
      if (corner.texcoord_index != -1 && !in_range(corner.texcoord_index, texcoord_count))
        return ObjReaderError::FaceTexCoordOutOfBounds;
      if (corner.normal_index != -1 && !in_range(corner.normal_index, normal_count))
        return ObjReaderError::FaceNormalOutOfBounds;
    }
  }
  return std::nullopt;
}

// Single-index numbering of a model's corners: one entry per distinct (position, normal)
// pair, numbered by first use. One open-addressing table in one allocation, sized for the
// model's corner count.
class CornerNumbering {
 public:
  explicit CornerNumbering(size_t corner_count) {
    const size_t size = std::bit_ceil(std::max<size_t>(corner_count * 2, 16));
    shift_ = 64 - std::countr_zero(size);
    keys_.assign(size, empty_key);
    numbers_.resize(size);
  }

  // The number of the pair; `is_new` tells whether it was seen for the first time.
  uint32_t number(uint64_t key, bool& is_new) {
    size_t slot = (key * 0x9e3779b97f4a7c15ull) >> shift_;
    const size_t mask = keys_.size() - 1;
    while (keys_[slot] != empty_key) {
      if (keys_[slot] == key) {
        is_new = false;
        return numbers_[slot];
      }
      slot = (slot + 1) & mask;
    }
    keys_[slot] = key;
    numbers_[slot] = next_;
    is_new = true;
    return next_++;
  }

 private:
  // No pair has this key: position and normal indices are below 2^31.
  static constexpr uint64_t empty_key = ~uint64_t{0};

  std::vector<uint64_t> keys_;
  std::vector<uint32_t> numbers_;
  int shift_ = 0;
  uint32_t next_ = 0;
};

// One model from one shape whose indices are all in range (find_bad_index). Polygons become
// fans around their first corner.
ObjModel convert_shape(const tinyobj::attrib_t& attrib, const tinyobj::shape_t& shape) {
  const std::vector<tinyobj::index_t>& corners = shape.mesh.indices;
  ObjModel model;
  model.name = shape.name;

  bool has_normals = !corners.empty();
  for (const tinyobj::index_t& corner : corners) {
    if (corner.normal_index < 0) {
      has_normals = false;
      break;
    }
  }

  size_t triangle_count = 0;
  for (unsigned char n : shape.mesh.num_face_vertices) {
    triangle_count += n >= 3 ? n - 2 : 0;
  }
  model.indices.reserve(triangle_count * 3);

  CornerNumbering numbering(corners.size());
  const auto number_corner = [&](const tinyobj::index_t& corner) {
    const uint32_t v = static_cast<uint32_t>(corner.vertex_index);
    const uint32_t n = has_normals ? static_cast<uint32_t>(corner.normal_index) : 0;
    bool is_new = false;
    const uint32_t number = numbering.number(uint64_t{v} << 32 | n, is_new);
    if (is_new) {
      model.positions.insert(model.positions.end(), attrib.vertices.begin() + 3 * size_t{v},
                             attrib.vertices.begin() + 3 * size_t{v} + 3);
      if (has_normals) {
        model.normals.insert(model.normals.end(), attrib.normals.begin() + 3 * size_t{n},
                             attrib.normals.begin() + 3 * size_t{n} + 3);
      }
    }
    return number;
  };

  size_t first = 0;
  for (unsigned char corner_count : shape.mesh.num_face_vertices) {
    if (corner_count >= 3) {
      const uint32_t apex = number_corner(corners[first]);
      uint32_t previous = number_corner(corners[first + 1]);
      for (size_t k = 2; k < corner_count; ++k) {
        const uint32_t current = number_corner(corners[first + k]);
        model.indices.insert(model.indices.end(), {apex, previous, current});
        previous = current;
      }
    }
    first += corner_count;
  }
  return model;
}

}  // namespace

Result<std::vector<ObjModel>, ObjReaderError> read_obj_models(std::string_view text) {
  ObjLines lines(text);
  std::istream stream(&lines);
  NoMaterials no_materials;

  tinyobj::attrib_t attrib;
  std::vector<tinyobj::shape_t> shapes;
  std::vector<tinyobj::material_t> materials;
  std::string warnings;
  std::string errors;
  // Polygons stay whole (triangulate = false): the reader's own ear clipping costs the cube
  // of a polygon's corner count, and the fans below cost nothing.
  if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warnings, &errors, &stream, &no_materials,
                        /*triangulate=*/false,
                        /*default_vcols_fallback=*/false)) {
    return Err{refused_line(errors)};
  }
  materials.clear();

  // A face of fewer than three corners is dropped with this warning.
  if (warnings.find("Degenerated face found") != std::string::npos)
    return Err{ObjReaderError::FaceParseError};
  if (std::optional<ObjReaderError> bad = find_bad_index(attrib, shapes))
    return Err{*bad};
  for (const tinyobj::shape_t& shape : shapes) {
    // The reader keeps a polygon's corner count in 8 bits; a polygon of 256 corners or more
    // shows as counts that no longer add up.
    size_t total = 0;
    for (unsigned char n : shape.mesh.num_face_vertices) {
      total += n;
    }
    if (total != shape.mesh.indices.size())
      return Err{ObjReaderError::FaceParseError};
  }

  std::vector<ObjModel> models;
  models.reserve(shapes.size());
  for (const tinyobj::shape_t& shape : shapes) {
    models.push_back(convert_shape(attrib, shape));
  }
  return models;
}

}  // namespace morvex::importer
