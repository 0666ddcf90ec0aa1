#include "importer/obj_reader.h"

#include "base/invariant.h"
#include "base/parallel.h"
#include "importer/triangulate_polygon.h"

#include <glm/vec3.hpp>

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <limits>
#include <optional>
#include <span>
#include <utility>
#include <variant>

namespace morvex::importer {

namespace {

// An index that lies outside every list: resolved below the first element, or beyond 32 bits.
constexpr uint32_t bad_index = ~0u;
constexpr uint32_t unassigned = ~0u;

bool is_blank(char c) {
  return c == ' ' || c == '\t';
}

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// --- Lines ---

// The logical lines of OBJ text, without their ends.
class LineReader {
 public:
  // `first_number` is the number of the text's first line; a text that starts the file may
  // begin with a byte-order mark.
  LineReader(std::string_view text, uint64_t first_number, bool starts_file)
      : p_(text.data()), end_(text.data() + text.size()), next_number_(first_number) {
    if (starts_file && text.starts_with("\xEF\xBB\xBF"))
      p_ += 3;
  }

  // The next line and the number of its first physical line; false after the last line.
  bool next(std::string_view& line, uint64_t& number) {
    if (p_ == end_)
      return false;
    number = next_number_;
    std::string_view physical = next_physical();
    if (!physical.ends_with('\\') || is_comment(physical)) {
      line = physical;
      return true;
    }
    // Continued: the backslash and the line end become one blank.
    joined_.assign(physical.data(), physical.size() - 1);
    joined_ += ' ';
    while (p_ != end_) {
      physical = next_physical();
      if (!physical.ends_with('\\')) {
        joined_.append(physical);
        break;
      }
      joined_.append(physical.data(), physical.size() - 1);
      joined_ += ' ';
    }
    line = joined_;
    return true;
  }

  // The number the next line will have.
  uint64_t next_number() const { return next_number_; }

 private:
  static bool is_comment(std::string_view line) {
    const size_t first = line.find_first_not_of(" \t");
    return first != std::string_view::npos && line[first] == '#';
  }

  std::string_view next_physical() {
    const char* begin = p_;
    const char* q = p_;
    while (q != end_ && *q != '\n' && *q != '\r')
      ++q;
    const std::string_view line(begin, static_cast<size_t>(q - begin));
    if (q != end_) {
      if (*q == '\r' && q + 1 != end_ && q[1] == '\n')
        ++q;
      ++q;
    }
    p_ = q;
    ++next_number_;
    return line;
  }

  const char* p_;
  const char* end_;
  uint64_t next_number_;
  std::string joined_;
};

// Bytes per chunk of the parallel parse.
constexpr size_t parse_grain = size_t{1} << 18;

// Where the chunks of the parallel parse start: at the first line start after every `grain`
// bytes that does not continue the line before (a line ending in a backslash, even a comment
// line, is never cut after). Depends on the text only.
std::vector<size_t> chunk_starts(std::string_view text, size_t grain) {
  std::vector<size_t> starts = {0};
  size_t t = grain;
  while (t < text.size()) {
    const char c = text[t];
    if (c != '\n' && c != '\r') {
      ++t;
      continue;
    }
    size_t content_end = t;
    size_t next_start = t + 1;
    if (c == '\r' && next_start < text.size() && text[next_start] == '\n')
      ++next_start;
    if (c == '\n' && t > 0 && text[t - 1] == '\r')
      --content_end;
    t = next_start;
    if (content_end > 0 && text[content_end - 1] == '\\')
      continue;
    if (next_start < text.size())
      starts.push_back(next_start);
    t = next_start + grain;
  }
  return starts;
}

// --- Parsing ---

struct ElementCounts {
  uint64_t positions = 0;
  uint64_t texcoords = 0;
  uint64_t normals = 0;
};

enum class LineKind : uint8_t {
  Other,
  Position,
  Texcoord,
  Normal,
  Face,
  LineOrPoints,
  Object,
  Group
};

// The kind of a line, from its first word; `rest` is set to what follows the word.
LineKind line_kind(std::string_view line, const char*& rest) {
  const char* p = line.data();
  const char* end = p + line.size();
  while (p != end && is_blank(*p))
    ++p;
  const char* keyword = p;
  while (p != end && !is_blank(*p))
    ++p;
  rest = p;
  switch (p - keyword) {
    case 1:
      switch (*keyword) {
        case 'v':
          return LineKind::Position;
        case 'f':
          return LineKind::Face;
        case 'o':
          return LineKind::Object;
        case 'g':
          return LineKind::Group;
        case 'l':
        case 'p':
          return LineKind::LineOrPoints;
      }
      return LineKind::Other;
    case 2:
      if (keyword[0] == 'v' && keyword[1] == 'n')
        return LineKind::Normal;
      if (keyword[0] == 'v' && keyword[1] == 't')
        return LineKind::Texcoord;
      return LineKind::Other;
  }
  return LineKind::Other;
}

// What the first pass over a chunk finds: its elements and its physical lines.
struct ChunkCounts {
  ElementCounts elements;
  uint64_t lines = 0;
};

ChunkCounts count_chunk(std::string_view chunk, bool starts_file) {
  ChunkCounts counts;
  LineReader lines(chunk, 0, starts_file);
  std::string_view line;
  uint64_t number = 0;
  const char* rest = nullptr;
  while (lines.next(line, number)) {
    switch (line_kind(line, rest)) {
      case LineKind::Position:
        ++counts.elements.positions;
        break;
      case LineKind::Texcoord:
        ++counts.elements.texcoords;
        break;
      case LineKind::Normal:
        ++counts.elements.normals;
        break;
      default:
        break;
    }
  }
  counts.lines = lines.next_number();
  return counts;
}

// One model as parsed: its corners index the file's lists.
struct ParsedModel {
  std::string name;
  std::vector<uint32_t> corner_positions;  // resolved position index per corner, in file order
  std::vector<uint32_t> corner_normals;    // resolved normal index per corner, while every
                                           // corner has one
  std::vector<uint32_t> face_sizes;        // corners per face, once some face is no triangle
  size_t face_count = 0;
  bool has_polygons = false;
  bool every_corner_has_normal = true;
  bool has_lines_or_points = false;
};

// The kind of line that ends a model.
enum class ModelEnd : uint8_t { Group, Object, File };

// The part of a model that lies in one chunk. A chunk starts with the part of the model that
// is open where it begins; each o or g line opens the next part.
struct ModelPart {
  std::optional<ModelEnd> opened_by;  // Group or Object; empty for a chunk's first part
  ParsedModel model;                  // the name only in a part that opens a model
};

// Where a chunk starts in the file.
struct ChunkStart {
  ElementCounts elements;  // elements before it
  uint64_t first_line = 1;
};

struct ChunkResult {
  std::optional<ObjReaderFailure> failure;  // the chunk's first
  std::vector<ModelPart> parts;
  ElementCounts needed;  // one past the largest index of each kind the corners use
};

// Reads one chunk of OBJ text, writing its positions and normals into the file's arrays
// (`positions`, `normals`: x, y, z per element, at the chunk's offsets). With `limits`, nothing
// is stored and every corner is checked against the file's final counts instead, to find the
// first one out of bounds.
class ChunkParser {
 public:
  ChunkParser(const ChunkStart& start, float* positions, float* normals,
              const ElementCounts* limits)
      : counts_(start.elements),
        first_line_(start.first_line),
        positions_(positions),
        normals_(normals),
        limits_(limits) {}

  ChunkResult parse(std::string_view chunk, bool starts_file) {
    current_ = &result_.parts.emplace_back().model;
    LineReader lines(chunk, first_line_, starts_file);
    std::string_view line;
    while (lines.next(line, line_number_)) {
      if (std::optional<ObjReaderFailure> failure = parse_line(line)) {
        result_.failure = failure;
        break;
      }
    }
    return std::move(result_);
  }

 private:
  std::optional<ObjReaderFailure> parse_line(std::string_view line) {
    const char* p = nullptr;
    const char* end = line.data() + line.size();
    const LineKind kind = line_kind(line, p);
    switch (kind) {
      case LineKind::Position:
        return parse_point(p, end, positions_, ObjReaderError::PositionParseError,
                           counts_.positions);
      case LineKind::Face:
        return parse_face(p, end);
      case LineKind::Texcoord:
        ++counts_.texcoords;
        return std::nullopt;
      case LineKind::Normal:
        return parse_point(p, end, normals_, ObjReaderError::NormalParseError, counts_.normals);
      case LineKind::Object:
      case LineKind::Group: {
        const bool is_object = kind == LineKind::Object;
        ModelPart& part = result_.parts.emplace_back();
        part.opened_by = is_object ? ModelEnd::Object : ModelEnd::Group;
        part.model.name = is_object ? object_name(p, end) : group_name(p, end);
        current_ = &part.model;
        return std::nullopt;
      }
      case LineKind::LineOrPoints:
        return parse_line_or_points(p, end);
      case LineKind::Other:
        return std::nullopt;
    }
    return std::nullopt;
  }

  // Three coordinates (missing ones are 0); what follows them is ignored.
  std::optional<ObjReaderFailure> parse_point(const char* p, const char* end, float* coordinates,
                                              ObjReaderError error, uint64_t& count) {
    float xyz[3] = {0.0f, 0.0f, 0.0f};
    for (float& coordinate : xyz) {
      while (p != end && is_blank(*p))
        ++p;
      if (p == end || *p == '#')
        break;
      if (!read_finite(p, end, coordinate))
        return ObjReaderFailure{error, line_number_};
    }
    if (limits_ == nullptr)
      std::copy(xyz, xyz + 3, coordinates + 3 * count);
    ++count;
    return std::nullopt;
  }

  // A finite float ending at a blank or the line's end.
  static bool read_finite(const char*& p, const char* end, float& value) {
    const char* first = p != end && *p == '+' ? p + 1 : p;
    std::from_chars_result read = std::from_chars(first, end, value);
    if (read.ec == std::errc::result_out_of_range) {
      // Too small for a float is a float (0 or subnormal); too large is not finite. Beyond
      // even a long double, a negative exponent tells the tiny from the huge.
      long double wide = 0;
      read = std::from_chars(first, end, wide);
      if (read.ec == std::errc::result_out_of_range) {
        const std::string_view number(first, static_cast<size_t>(read.ptr - first));
        if (number.find("e-") == std::string_view::npos &&
            number.find("E-") == std::string_view::npos)
          return false;
        wide = *first == '-' ? -0.0L : 0.0L;
      } else if (read.ec != std::errc() ||
                 !(std::fabs(wide) <=
                   static_cast<long double>(std::numeric_limits<float>::max()))) {
        return false;
      }
      value = static_cast<float>(wide);
    } else if (read.ec != std::errc()) {
      return false;
    }
    if (read.ptr != end && !is_blank(*read.ptr))
      return false;
    p = read.ptr;
    return std::isfinite(value);
  }

  // One index: a non-zero integer, 1-based or (negative) counted back from the last of the
  // `count` elements read so far. Beyond 32 bits or before the first element it resolves to
  // bad_index. False when there is no such number.
  static bool read_index(const char*& p, const char* end, uint64_t count, uint32_t& index) {
    bool negative = false;
    if (p != end && (*p == '-' || *p == '+')) {
      negative = *p == '-';
      ++p;
    }
    if (p == end || !is_digit(*p))
      return false;
    uint64_t value = 0;
    for (; p != end && is_digit(*p); ++p) {
      // Saturates: every value from 2^32 on is out of bounds alike.
      value = std::min<uint64_t>(value * 10 + static_cast<uint64_t>(*p - '0'), uint64_t{1} << 32);
    }
    if (value == 0)
      return false;
    if (negative)
      index = value <= count ? static_cast<uint32_t>(count - value) : bad_index;
    else
      index = value <= bad_index ? static_cast<uint32_t>(value - 1) : bad_index;
    return true;
  }

  // A corner v, v/t, v//n or v/t/n followed by a blank or the line's end; t and n stay
  // bad_index when absent, which `has_texcoord` and `has_normal` tell apart.
  struct Corner {
    uint32_t position = bad_index;
    uint32_t texcoord = bad_index;
    uint32_t normal = bad_index;
    bool has_texcoord = false;
    bool has_normal = false;
  };

  bool read_corner(const char*& p, const char* end, Corner& corner) const {
    if (!read_index(p, end, counts_.positions, corner.position))
      return false;
    if (p != end && *p == '/') {
      ++p;
      if (p == end || *p != '/') {
        if (!read_index(p, end, counts_.texcoords, corner.texcoord))
          return false;
        corner.has_texcoord = true;
      }
      if (p != end && *p == '/') {
        ++p;
        if (!read_index(p, end, counts_.normals, corner.normal))
          return false;
        corner.has_normal = true;
      }
    }
    return p == end || is_blank(*p);
  }

  // The first index of a checked corner that lies outside the file's final counts.
  std::optional<ObjReaderError> out_of_bounds(const Corner& corner) const {
    if (corner.position >= limits_->positions)
      return ObjReaderError::FaceVertexOutOfBounds;
    if (corner.has_texcoord && corner.texcoord >= limits_->texcoords)
      return ObjReaderError::FaceTexCoordOutOfBounds;
    if (corner.has_normal && corner.normal >= limits_->normals)
      return ObjReaderError::FaceNormalOutOfBounds;
    return std::nullopt;
  }

  static void note_needed(uint64_t& needed, uint32_t index) {
    needed = std::max(needed, uint64_t{index} + 1);
  }

  enum class CornerRead : uint8_t { End, Read, Bad };

  // The line's next corner after blanks; End at the line's end or a comment.
  CornerRead next_corner(const char*& p, const char* end, Corner& corner) const {
    while (p != end && is_blank(*p))
      ++p;
    if (p == end || *p == '#')
      return CornerRead::End;
    corner = Corner{};
    return read_corner(p, end, corner) ? CornerRead::Read : CornerRead::Bad;
  }

  std::optional<ObjReaderFailure> parse_face(const char* p, const char* end) {
    uint32_t corner_count = 0;
    Corner corner;
    for (CornerRead read; (read = next_corner(p, end, corner)) != CornerRead::End;) {
      if (read == CornerRead::Bad)
        return ObjReaderFailure{ObjReaderError::FaceParseError, 0};
      ++corner_count;
      if (limits_ != nullptr) {
        if (std::optional<ObjReaderError> error = out_of_bounds(corner))
          return ObjReaderFailure{*error, 0};
        continue;
      }
      note_needed(result_.needed.positions, corner.position);
      if (corner.has_texcoord)
        note_needed(result_.needed.texcoords, corner.texcoord);
      if (corner.has_normal)
        note_needed(result_.needed.normals, corner.normal);
      current_->corner_positions.push_back(corner.position);
      if (current_->every_corner_has_normal) {
        if (corner.has_normal) {
          current_->corner_normals.push_back(corner.normal);
        } else {
          current_->every_corner_has_normal = false;
          std::vector<uint32_t>().swap(current_->corner_normals);
        }
      }
    }
    if (corner_count < 3)
      return ObjReaderFailure{ObjReaderError::FaceParseError, 0};
    if (corner_count != 3 && !current_->has_polygons) {
      current_->has_polygons = true;
      current_->face_sizes.assign(current_->face_count, 3);
    }
    if (current_->has_polygons)
      current_->face_sizes.push_back(corner_count);
    ++current_->face_count;
    return std::nullopt;
  }

  std::optional<ObjReaderFailure> parse_line_or_points(const char* p, const char* end) {
    Corner corner;
    for (CornerRead read; (read = next_corner(p, end, corner)) != CornerRead::End;) {
      if (read == CornerRead::Bad)
        return ObjReaderFailure{ObjReaderError::GenericFailure, 0};
    }
    current_->has_lines_or_points = true;
    return std::nullopt;
  }

  // The rest of the line, without blanks around it.
  static std::string object_name(const char* p, const char* end) {
    while (p != end && is_blank(*p))
      ++p;
    while (end != p && is_blank(end[-1]))
      --end;
    return std::string(p, end);
  }

  // The names after g, joined by single blanks.
  static std::string group_name(const char* p, const char* end) {
    std::string name;
    while (true) {
      while (p != end && is_blank(*p))
        ++p;
      if (p == end)
        break;
      const char* word = p;
      while (p != end && !is_blank(*p))
        ++p;
      if (!name.empty())
        name += ' ';
      name.append(word, p);
    }
    return name;
  }

  ElementCounts counts_;  // elements read so far, in the whole file
  uint64_t first_line_;
  float* positions_;
  float* normals_;
  const ElementCounts* limits_;
  ChunkResult result_;
  ParsedModel* current_ = nullptr;  // the model of the last part
  uint64_t line_number_ = 0;
};

// --- Joining the chunks ---

struct ParsedFile {
  std::vector<float> positions;  // x, y, z per position
  std::vector<float> normals;    // x, y, z per normal
  std::vector<ParsedModel> models;
  ElementCounts counts;
};

// Appends the next part of a model.
void append(ParsedModel& model, ParsedModel&& part) {
  if (part.face_count == 0) {
    model.has_lines_or_points |= part.has_lines_or_points;
    return;
  }
  if (model.face_count == 0) {
    const bool has_lines_or_points = model.has_lines_or_points;
    part.name = std::move(model.name);
    model = std::move(part);
    model.has_lines_or_points |= has_lines_or_points;
    return;
  }
  if (model.every_corner_has_normal && part.every_corner_has_normal) {
    model.corner_normals.insert(model.corner_normals.end(), part.corner_normals.begin(),
                                part.corner_normals.end());
  } else {
    model.every_corner_has_normal = false;
    std::vector<uint32_t>().swap(model.corner_normals);
  }
  model.corner_positions.insert(model.corner_positions.end(), part.corner_positions.begin(),
                                part.corner_positions.end());
  if (part.has_polygons || model.has_polygons) {
    if (!model.has_polygons)
      model.face_sizes.assign(model.face_count, 3);
    if (part.has_polygons)
      model.face_sizes.insert(model.face_sizes.end(), part.face_sizes.begin(),
                              part.face_sizes.end());
    else
      model.face_sizes.insert(model.face_sizes.end(), part.face_count, 3);
    model.has_polygons = true;
  }
  model.face_count += part.face_count;
  model.has_lines_or_points |= part.has_lines_or_points;
}

// The models of the file from the parts of every chunk, in order. A model without faces is
// left out, except one with lines or points that an o line or the end of the file closes.
std::vector<ParsedModel> join_models(std::vector<ChunkResult>& chunks) {
  std::vector<ParsedModel> models;
  ParsedModel current;
  const auto close = [&](ModelEnd end) {
    const bool keep =
        current.face_count > 0 || (end != ModelEnd::Group && current.has_lines_or_points);
    if (keep) {
      if (!current.every_corner_has_normal || current.face_count == 0)
        current.corner_normals.clear();
      models.push_back(std::move(current));
    }
    current = ParsedModel{};
  };
  for (ChunkResult& chunk : chunks) {
    for (ModelPart& part : chunk.parts) {
      if (part.opened_by) {
        close(*part.opened_by);
        current.name = std::move(part.model.name);
      }
      append(current, std::move(part.model));
    }
    chunk.parts.clear();
  }
  close(ModelEnd::File);
  return models;
}

// Parses the whole text on every thread: a first pass counts each chunk's elements and lines,
// so that the second knows where in the file each chunk starts, resolves relative indices at
// once and writes positions and normals straight into the file's arrays.
std::variant<ParsedFile, ObjReaderFailure> parse_file(std::string_view text) {
  const std::vector<size_t> starts = chunk_starts(text, parse_grain);
  const size_t chunk_count = starts.size();
  const auto chunk_text = [&](size_t c) {
    const size_t end = c + 1 < chunk_count ? starts[c + 1] : text.size();
    return text.substr(starts[c], end - starts[c]);
  };

  std::vector<ChunkCounts> counts(chunk_count);
  parallel::for_each_index(chunk_count, 1,
                           [&](size_t c) { counts[c] = count_chunk(chunk_text(c), c == 0); });
  std::vector<ChunkStart> chunk_begins(chunk_count);
  ParsedFile file;
  uint64_t line = 1;
  for (size_t c = 0; c < chunk_count; ++c) {
    chunk_begins[c] = ChunkStart{file.counts, line};
    file.counts.positions += counts[c].elements.positions;
    file.counts.texcoords += counts[c].elements.texcoords;
    file.counts.normals += counts[c].elements.normals;
    line += counts[c].lines;
  }
  file.positions.resize(3 * file.counts.positions);
  file.normals.resize(3 * file.counts.normals);

  std::vector<ChunkResult> chunks(chunk_count);
  parallel::for_each_index(chunk_count, 1, [&](size_t c) {
    chunks[c] = ChunkParser(chunk_begins[c], file.positions.data(), file.normals.data(), nullptr)
                    .parse(chunk_text(c), c == 0);
  });

  ElementCounts needed;
  for (const ChunkResult& chunk : chunks) {
    if (chunk.failure)
      return *chunk.failure;
    needed.positions = std::max(needed.positions, chunk.needed.positions);
    needed.texcoords = std::max(needed.texcoords, chunk.needed.texcoords);
    needed.normals = std::max(needed.normals, chunk.needed.normals);
  }
  if (needed.positions > file.counts.positions || needed.texcoords > file.counts.texcoords ||
      needed.normals > file.counts.normals) {
    // Some corner lies outside the file's data: read again in one piece, checking, to find the
    // first.
    const std::optional<ObjReaderFailure> failure =
        ChunkParser(ChunkStart{}, nullptr, nullptr, &file.counts).parse(text, true).failure;
    MV_ENSURE(failure.has_value(), "The second reading must find the index out of bounds");
    return *failure;
  }
  file.models = join_models(chunks);
  return file;
}

// --- Conversion into models ---

// Chunk sizes of the parallel passes, in items (corners, faces).
constexpr size_t gather_grain = size_t{1} << 15;
constexpr size_t face_grain = size_t{1} << 13;

// Where a model's single index comes from.
struct CornerSource {
  uint32_t position;
  uint32_t normal;
};

// Single-index numbering of a model's corners: one number per distinct (position, normal)
// pair, by first use. Most positions come with one normal, so the first pair of each position
// lives in an array indexed by the position; only a position's further pairs go into an
// open-addressing table. Kept from model to model; each model resets what it set.
class CornerNumbering {
 public:
  explicit CornerNumbering(uint64_t position_count)
      : number_of_position_(static_cast<size_t>(position_count), unassigned) {}

  // The number of each corner and, per number, its source; `normals` is empty or holds one
  // normal per corner.
  void number(std::span<const uint32_t> positions, std::span<const uint32_t> normals,
              std::vector<uint32_t>& numbers, std::vector<CornerSource>& sources) {
    numbers.resize(positions.size());
    sources.clear();
    if (normals.empty()) {
      for (size_t i = 0; i < positions.size(); ++i) {
        uint32_t& slot = number_of_position_[positions[i]];
        if (slot == unassigned) {
          slot = static_cast<uint32_t>(sources.size());
          sources.push_back({positions[i], 0});
        }
        numbers[i] = slot;
      }
    } else {
      for (size_t i = 0; i < positions.size(); ++i) {
        uint32_t& slot = number_of_position_[positions[i]];
        if (slot == unassigned) {
          slot = static_cast<uint32_t>(sources.size());
          sources.push_back({positions[i], normals[i]});
          numbers[i] = slot;
        } else if (sources[slot].normal == normals[i]) {
          numbers[i] = slot;
        } else {
          numbers[i] = further_pair(positions[i], normals[i], sources);
        }
      }
    }
    for (const CornerSource& source : sources)
      number_of_position_[source.position] = unassigned;
    if (pair_count_ != 0) {
      std::fill(pair_keys_.begin(), pair_keys_.end(), empty_key);
      pair_count_ = 0;
    }
  }

 private:
  // No pair has this key: indices are below bad_index.
  static constexpr uint64_t empty_key = ~uint64_t{0};

  size_t slot_of(uint64_t key) const {
    const size_t mask = pair_keys_.size() - 1;
    size_t slot = static_cast<size_t>((key * 0x9e3779b97f4a7c15ull) >> 32) & mask;
    while (pair_keys_[slot] != empty_key && pair_keys_[slot] != key)
      slot = (slot + 1) & mask;
    return slot;
  }

  uint32_t further_pair(uint32_t position, uint32_t normal, std::vector<CornerSource>& sources) {
    if (2 * (pair_count_ + 1) > pair_keys_.size())
      grow();
    const uint64_t key = uint64_t{position} << 32 | normal;
    const size_t slot = slot_of(key);
    if (pair_keys_[slot] == key)
      return pair_numbers_[slot];
    pair_keys_[slot] = key;
    pair_numbers_[slot] = static_cast<uint32_t>(sources.size());
    ++pair_count_;
    sources.push_back({position, normal});
    return pair_numbers_[slot];
  }

  void grow() {
    std::vector<uint64_t> keys(std::max<size_t>(1024, 2 * pair_keys_.size()), empty_key);
    std::vector<uint32_t> numbers(keys.size());
    keys.swap(pair_keys_);
    numbers.swap(pair_numbers_);
    for (size_t i = 0; i < keys.size(); ++i) {
      if (keys[i] != empty_key) {
        const size_t slot = slot_of(keys[i]);
        pair_keys_[slot] = keys[i];
        pair_numbers_[slot] = numbers[i];
      }
    }
  }

  std::vector<uint32_t> number_of_position_;
  std::vector<uint64_t> pair_keys_;
  std::vector<uint32_t> pair_numbers_;
  size_t pair_count_ = 0;
};

// The model's positions (and normals) in number order.
void gather(const ParsedFile& file, std::span<const CornerSource> sources, bool has_normals,
            ObjModel& model) {
  model.positions.resize(3 * sources.size());
  if (has_normals)
    model.normals.resize(3 * sources.size());
  parallel::for_chunks(sources.size(), gather_grain, [&](size_t begin, size_t end) {
    for (size_t k = begin; k < end; ++k) {
      const float* p = &file.positions[3 * size_t{sources[k].position}];
      std::copy(p, p + 3, &model.positions[3 * k]);
      if (has_normals) {
        const float* n = &file.normals[3 * size_t{sources[k].normal}];
        std::copy(n, n + 3, &model.normals[3 * k]);
      }
    }
  });
}

// The triangles of faces of any size: each chunk of faces writes its own stretch of
// `indices`, found from the corner and triangle counts of the chunks before it.
std::vector<uint32_t> triangulate_faces(const ParsedFile& file, const ParsedModel& parsed,
                                        std::span<const uint32_t> numbers) {
  const std::span<const uint32_t> sizes = parsed.face_sizes;
  const size_t chunks = parallel::chunk_count(sizes.size(), face_grain);
  std::vector<size_t> first_corner(chunks + 1, 0);
  std::vector<size_t> first_triangle(chunks + 1, 0);
  for (size_t c = 0; c < chunks; ++c) {
    size_t corners = 0;
    size_t triangles = 0;
    const size_t end = std::min(sizes.size(), (c + 1) * face_grain);
    for (size_t f = c * face_grain; f < end; ++f) {
      corners += sizes[f];
      triangles += sizes[f] - 2;
    }
    first_corner[c + 1] = first_corner[c] + corners;
    first_triangle[c + 1] = first_triangle[c] + triangles;
  }

  std::vector<uint32_t> indices(3 * first_triangle[chunks]);
  parallel::for_chunks(sizes.size(), face_grain, [&](size_t begin, size_t end) {
    PolygonScratch scratch;
    std::vector<glm::vec3> points;
    std::vector<uint32_t> local;
    size_t corner = first_corner[begin / face_grain];
    uint32_t* out = indices.data() + 3 * first_triangle[begin / face_grain];
    for (size_t f = begin; f < end; ++f) {
      const uint32_t size = sizes[f];
      if (size == 3) {
        std::copy(&numbers[corner], &numbers[corner] + 3, out);
      } else {
        points.resize(size);
        for (uint32_t k = 0; k < size; ++k) {
          const float* p = &file.positions[3 * size_t{parsed.corner_positions[corner + k]}];
          points[k] = glm::vec3(p[0], p[1], p[2]);
        }
        local.resize(3 * (size_t{size} - 2));
        triangulate_polygon(points, local, scratch);
        for (size_t k = 0; k < local.size(); ++k)
          out[k] = numbers[corner + local[k]];
      }
      corner += size;
      out += 3 * (size_t{size} - 2);
    }
  });
  return indices;
}

ObjModel build_model(const ParsedFile& file, ParsedModel& parsed, CornerNumbering& numbering) {
  ObjModel model;
  model.name = std::move(parsed.name);
  if (parsed.face_count == 0)
    return model;
  const bool has_normals = !parsed.corner_normals.empty();

  std::vector<uint32_t> numbers;
  std::vector<CornerSource> sources;
  numbering.number(parsed.corner_positions, parsed.corner_normals, numbers, sources);
  gather(file, sources, has_normals, model);
  if (!parsed.has_polygons)
    model.indices = std::move(numbers);
  else
    model.indices = triangulate_faces(file, parsed, numbers);
  return model;
}

}  // namespace

Result<std::vector<ObjModel>, ObjReaderFailure> read_obj_models(std::string_view text) {
  std::variant<ParsedFile, ObjReaderFailure> parsed = parse_file(text);
  if (const ObjReaderFailure* failure = std::get_if<ObjReaderFailure>(&parsed))
    return Err{*failure};
  ParsedFile& file = std::get<ParsedFile>(parsed);

  std::vector<ObjModel> models;
  models.reserve(file.models.size());
  CornerNumbering numbering(file.counts.positions);
  for (ParsedModel& model : file.models) {
    models.push_back(build_model(file, model, numbering));
    model = ParsedModel{};  // its corners are not needed any more
  }
  return models;
}

}  // namespace morvex::importer
