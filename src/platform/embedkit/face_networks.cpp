/*
 * Reads model files and runs the detector, landmark and descriptor networks on them. A file is
 * first copied into plain maps of weights and metadata; a create function then checks the role and
 * a set of key tensor shapes and moves the weights into a network object, which its const methods
 * only read. Detection yields boxes in image pixels, landmarks are computed from a box, the
 * descriptor from the landmarks, and the embedding from the descriptor. The geometry helpers near
 * the end decide which pixels the later networks see.
 */
#include "platform/embedkit/face_networks.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ggml.h"
#include "gguf.h"

namespace tamrix::embedkit {

namespace {

// Serves twice: as the expected value of general.architecture and, with a dot added, as the prefix
// of the metadata keys that are read.
constexpr std::string_view ARCH = "tamrix-face";
constexpr float LEAKY_SLOPE = 0.1F;
// Where the aligned square sits around the eye and mouth centres, as the descriptor network was trained.
constexpr double ALIGN_REL_X = 0.5, ALIGN_REL_Y = 0.43, ALIGN_REL_SCALE = 0.45;

double sigmoid(double x) { return 1.0 / (1.0 + std::exp(-x)); }

// (x - mean) / 255 per channel, the input scaling of all three networks.
void normalize(Tensor& t, const std::vector<float>& mean) {
  // The step of 3 relies on interleaved three-channel data. The mean is subtracted before the
  // division, so it is on the 0..255 scale.
  for (std::size_t i = 0; i < t.data.size(); i += 3)
    for (int ch = 0; ch < 3; ++ch) t.data[i + ch] = (t.data[i + ch] - mean[ch]) / 255.0F;
}

// Padding comes before resizing so that the face keeps its proportions. With centred false the
// image stays at the top left, with centred true it sits in the middle, and code mapping
// coordinates back has to undo the matching layout.
Tensor square_input(const Tensor& image, int size, bool centred) {
  Tensor sq = pad_to_square(image, centred);
  if (sq.h != size || sq.w != size) sq = resize_bilinear(sq, size, size);
  return sq;
}

// Edges as fractions of the image's width and height, so 1.0 is the right or bottom edge. Values
// below 0 or above 1 occur for boxes that reach outside.
struct Rel {
  double left, top, right, bottom;
  double area() const { return (right - left) * (bottom - top); }
};

// Overlap area divided by joint area. Boxes (0, 0, 0.2, 0.2) and (0.1, 0, 0.3, 0.2) share 0.02 of
// a joint 0.06, giving about 0.33. The clamps to 0 keep two boxes apart on both axes from yielding
// a positive product of two negative lengths.
double iou(const Rel& a, const Rel& b) {
  const double w = std::max(0.0, std::min(a.right, b.right) - std::max(a.left, b.left));
  const double h = std::max(0.0, std::min(a.bottom, b.bottom) - std::max(a.top, b.top));
  const double inter = w * h;
  return inter / (a.area() + b.area() - inter);
}

// GGUF keeps no leading dimensions of size 1 (a [1, 1, 16, 32] filter reads back as [16, 32]), so
// shapes are compared without them.
std::vector<std::int64_t> without_leading_ones(std::vector<std::int64_t> shape) {
  while (shape.size() > 1 && shape.front() == 1) shape.erase(shape.begin());
  return shape;
}

// Collects the result of many shape tests, keeping the name of the first one that fails. It refers
// to the caller's map, so the tests must be finished before the weights are moved away.
struct ShapeCheck {
  const std::map<std::string, Weight>& weights;
  std::string missing;
  void need(const std::string& name, std::vector<std::int64_t> shape) {
    const auto it = weights.find(name);
    if (!missing.empty()) return;
    // Both sides are reduced, so an expected {1, 1, 512, 25} matches a stored [512, 25].
    if (it == weights.end() || without_leading_ones(it->second.shape) != without_leading_ones(std::move(shape)))
      missing = name;
  }
};

}  // namespace

Result<FaceModelFile> read_face_model_file(const std::filesystem::path& file) {
  ggml_context* data = nullptr;
  // The false asks the library to load the tensor data as well, into a second context handed back
  // through data.
  gguf_init_params params{false, &data};
  gguf_context* gguf = gguf_init_from_file(file.c_str(), params);
  if (gguf == nullptr) return failure("not a GGUF file");
  FaceModelFile out;
  // Returns after this point go through here, because both library contexts need freeing. The
  // result holds copies of the values, so it outlives them.
  auto done = [&](Result<FaceModelFile> r) {
    gguf_free(gguf);
    if (data != nullptr) ggml_free(data);
    return r;
  };
  const std::int64_t arch = gguf_find_key(gguf, "general.architecture");
  // The type is tested before the value is read, since the string getter may be called on string
  // keys only.
  if (arch < 0 || gguf_get_kv_type(gguf, arch) != GGUF_TYPE_STRING || gguf_get_val_str(gguf, arch) != ARCH)
    return done(failure("architecture is not " + std::string(ARCH)));
  const std::string prefix = std::string(ARCH) + ".";
  for (std::int64_t k = 0; k < gguf_get_n_kv(gguf); ++k) {
    const std::string key = gguf_get_key(gguf, k);
    if (!key.starts_with(prefix)) continue;
    // Names are kept without the prefix: tamrix-face.detector.anchors becomes detector.anchors.
    const std::string name = key.substr(prefix.size());
    switch (gguf_get_kv_type(gguf, k)) {
      case GGUF_TYPE_STRING:
        if (name == "role") out.role = gguf_get_val_str(gguf, k);
        break;
      case GGUF_TYPE_INT32: out.ints[name] = gguf_get_val_i32(gguf, k); break;
      // A single float is stored as a list of one, so scalars and arrays share one map.
      case GGUF_TYPE_FLOAT32: out.floats[name] = {gguf_get_val_f32(gguf, k)}; break;
      case GGUF_TYPE_ARRAY:
        if (gguf_get_arr_type(gguf, k) == GGUF_TYPE_FLOAT32) {
          const auto* v = static_cast<const float*>(gguf_get_arr_data(gguf, k));
          out.floats[name].assign(v, v + gguf_get_arr_n(gguf, k));
        }
        break;
      default: break;
    }
  }
  for (std::int64_t t = 0; t < gguf_get_n_tensors(gguf); ++t) {
    const char* name = gguf_get_tensor_name(gguf, t);
    const ggml_tensor* tensor = ggml_get_tensor(data, name);
    if (tensor == nullptr || tensor->type != GGML_TYPE_F32)
      return done(failure(std::string("tensor ") + name + " is not float32"));
    Weight w;
    // ggml lists the fastest-varying dimension first, so the order is reversed to get the TF
    // shape: ne = [16, 3, 3, 3] becomes {3, 3, 3, 16}. The values themselves need no reordering.
    for (int d = ggml_n_dims(tensor) - 1; d >= 0; --d) w.shape.push_back(tensor->ne[d]);
    const auto* v = static_cast<const float*>(tensor->data);
    w.values.assign(v, v + ggml_nelements(tensor));
    out.weights.emplace(name, std::move(w));
  }
  return done(std::move(out));
}

// ---- detector and landmarks ----

Result<std::unique_ptr<FaceDetectorNet>> FaceDetectorNet::create(FaceModelFile file) {
  if (file.role != "detector") return failure("the model is a face " + file.role + ", not a detector");
  ShapeCheck check{file.weights, {}};
  check.need("detector/conv0/filters", {3, 3, 3, 16});
  // Neighbouring entries are a layer's input and output channels: conv3 takes 64 and gives 128.
  // run_detector repeats this table, and the two must agree.
  const int sizes[] = {16, 32, 64, 128, 256, 512};
  for (int i = 1; i <= 5; ++i) {
    const std::string p = "detector/conv" + std::to_string(i) + "/";
    check.need(p + "depthwise_filter", {3, 3, sizes[i - 1], 1});
    check.need(p + "pointwise_filter", {1, 1, sizes[i - 1], sizes[i]});
    check.need(p + "bias", {sizes[i]});
  }
  // The 25 output channels are five anchors times five values: two for the centre, two for the
  // size and one for the score.
  check.need("detector/conv8/filters", {1, 1, 512, 25});
  check.need("landmarks/dense0/conv0/filters", {3, 3, 3, 32});
  check.need("landmarks/fc/weights", {128, 136});
  if (!check.missing.empty()) return failure("tensor " + check.missing + " is missing or has another shape");
  // Looking up an absent key yields an empty list, which the size test below turns into a failure.
  // Ten anchor values make five width and height pairs.
  const auto anchors = file.floats["detector.anchors"];
  const auto mean = file.floats["detector.mean_rgb"];
  const auto landmark_mean = file.floats["landmarks.mean_rgb"];
  if (anchors.size() != 10 || mean.size() != 3 || landmark_mean.size() != 3)
    return failure("detector metadata is incomplete");
  std::unique_ptr<FaceDetectorNet> net(new FaceDetectorNet());
  net->weights_ = std::move(file.weights);
  net->anchors_ = anchors;
  net->mean_rgb_ = mean;
  net->landmark_mean_rgb_ = landmark_mean;
  // This key and the input size are optional; without them the defaults in the class, 0.4 and 416,
  // stay in force.
  if (const auto it = file.floats.find("detector.iou_threshold"); it != file.floats.end())
    net->iou_threshold_ = it->second.at(0);
  if (const auto it = file.ints.find("detector.input_size"); it != file.ints.end())
    net->default_input_size_ = it->second;
  return net;
}

const std::vector<float>& FaceDetectorNet::w(const std::string& name) const { return weights_.at(name).values; }

// Returns raw values for a grid of cells, with no activation after the last layer; detect decodes
// them. The five pools of stride 2 make the grid coarse, while the last pool moves by 1 and so
// does not halve it again.
Tensor FaceDetectorNet::run_detector(const Tensor& input) const {
  Tensor x = conv2d(input, w("detector/conv0/filters"), 3, 16, w("detector/conv0/bias"), 1, Padding::Valid);
  leaky_relu(x, LEAKY_SLOPE);
  const int sizes[] = {16, 32, 64, 128, 256, 512};
  for (int i = 1; i <= 5; ++i) {
    x = max_pool(x, 2, 2, Padding::Same);
    const std::string p = "detector/conv" + std::to_string(i) + "/";
    x = separable_conv(x, w(p + "depthwise_filter"), w(p + "pointwise_filter"), sizes[i], w(p + "bias"), 1,
                       Padding::Valid, 1);
    leaky_relu(x, LEAKY_SLOPE);
  }
  x = max_pool(x, 2, 1, Padding::Same);
  return conv2d(x, w("detector/conv8/filters"), 1, 25, w("detector/conv8/bias"), 1, Padding::Valid);
}

std::vector<FaceBox> FaceDetectorNet::detect(const Tensor& image, int input_size, float threshold) const {
  Tensor input = square_input(image, input_size, false);
  normalize(input, mean_rgb_);
  const Tensor out = run_detector(input);
  // The network's positions are fractions of the padded square, and these factors turn them into
  // fractions of the image. For an 800x400 image at input size 416 the scale is 0.52, the content
  // is 416x208 and the factors are 1 and 2, so a centre at 0.25 of the square's height is at 0.5
  // of the image's. No offset is needed because the padding is at the right or bottom.
  const double scale = static_cast<double>(input_size) / std::max(image.h, image.w);
  const double correct_x = input_size / std::round(image.w * scale);
  const double correct_y = input_size / std::round(image.h * scale);
  const int cells = out.h;
  const int anchors = static_cast<int>(anchors_.size() / 2);
  std::vector<Rel> boxes;
  std::vector<double> scores;
  for (int row = 0; row < cells; ++row)
    for (int col = 0; col < out.w; ++col)
      for (int a = 0; a < anchors; ++a) {
        // Values lie row by row, then by cell, then by anchor. In a grid 13 wide with 25 channels,
        // row 1, column 2, anchor 3 starts at (13 + 2) * 25 + 15 = 390.
        const float* v = &out.data[(static_cast<std::size_t>(row) * out.w + col) * out.c + a * 5];
        const double score = sigmoid(v[4]);
        // A threshold of exactly 0 switches the filter off. For other thresholds the negated
        // comparison also drops a score that is not a number.
        if (threshold != 0.0F && !(score > threshold)) continue;
        // The sigmoid keeps the centre inside its own cell.
        const double cx = ((col + sigmoid(v[0])) / cells) * correct_x;
        const double cy = ((row + sigmoid(v[1])) / cells) * correct_y;
        // Anchor sizes are in cells and the network gives a logarithmic factor: a raw 0 with
        // anchor width 2 on 13 cells means 2/13 of the square.
        const double bw = ((std::exp(v[2]) * anchors_[2 * a]) / cells) * correct_x;
        const double bh = ((std::exp(v[3]) * anchors_[2 * a + 1]) / cells) * correct_y;
        const double x = cx - bw / 2, y = cy - bh / 2;
        boxes.push_back({x, y, x + bw, y + bh});
        scores.push_back(score);
      }
  // Non-maximum suppression: the best remaining box is kept and every box overlapping it too much goes.
  std::vector<std::size_t> order(boxes.size());
  std::iota(order.begin(), order.end(), 0);
  // Ascending order puts the best box at the back, where it is cheap to remove. The faces
  // therefore come out with the highest score first.
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return scores[a] < scores[b]; });
  std::vector<FaceBox> faces;
  while (!order.empty()) {
    const std::size_t best = order.back();
    order.pop_back();
    const Rel& r = boxes[best];
    faces.push_back({static_cast<float>(r.left * image.w), static_cast<float>(r.top * image.h),
                     static_cast<float>((r.right - r.left) * image.w), static_cast<float>((r.bottom - r.top) * image.h),
                     static_cast<float>(scores[best])});
    // An overlap exactly at the threshold is kept. Boxes removed here are never used to suppress
    // others.
    std::erase_if(order, [&](std::size_t i) { return iou(r, boxes[i]) > iou_threshold_; });
  }
  return faces;
}

// Needs a box that still covers at least one pixel after clipping, because the crop's width and
// height become divisors below. The pipeline makes the same clip_box call first and skips empty
// results.
std::array<float, 136> FaceDetectorNet::landmarks(const Tensor& image, const FaceBox& box) const {
  const CropRect rect = clip_box(box.x, box.y, box.width, box.height, image.w, image.h);
  const Tensor face = crop(image, rect);
  Tensor x = square_input(face, LANDMARK_INPUT_SIZE, true);
  normalize(x, landmark_mean_rgb_);

  auto sep = [&](const Tensor& in, const std::string& p, int oc, int stride) {
    return separable_conv(in, w(p + "depthwise_filter"), w(p + "pointwise_filter"), oc, w(p + "bias"), stride,
                          Padding::Same);
  };
  const int channels[] = {32, 64, 128};
  // Three blocks, each halving the side with its first layer: 112 becomes 56, 28 and then 14. The
  // first block starts with a plain convolution, the others with a separable one.
  for (int b = 0; b < 3; ++b) {
    const std::string p = "landmarks/dense" + std::to_string(b) + "/";
    Tensor out1 = b == 0 ? conv2d(x, w(p + "conv0/filters"), 3, channels[b], w(p + "conv0/bias"), 2, Padding::Same)
                         : sep(x, p + "conv0/", channels[b], 2);
    relu(out1);
    const Tensor out2 = sep(out1, p + "conv1/", channels[b], 1);
    // A copy, because out1 is needed again for the block's output. The third layer sees the sum of
    // the first two, and the block returns the sum of all three.
    Tensor in3 = out1;
    add(in3, out2);
    relu(in3);
    const Tensor out3 = sep(in3, p + "conv2/", channels[b], 1);
    x = out1;
    add(x, out2);
    add(x, out3);
    relu(x);
  }
  // The 14-wide window covers the whole remaining map, leaving one value per channel: the 128
  // inputs of the fully connected layer.
  x = avg_pool(x, 14, 2);
  const auto& fc = w("landmarks/fc/weights");
  const auto& bias = w("landmarks/fc/bias");
  std::array<float, 136> raw{};
  for (int j = 0; j < 136; ++j) {
    float v = 0.0F;
    // The weights are stored by input first, so output j of input i is at i * 136 + j.
    for (int i = 0; i < 128; ++i) v += x.data[i] * fc[static_cast<std::size_t>(i) * 136 + j];
    raw[j] = v + bias[j];
  }
  // From the square network input back to the crop, then to the image.
  const double s = static_cast<double>(LANDMARK_INPUT_SIZE) / std::max(face.h, face.w);
  const double iw = face.w * s, ih = face.h * s;
  const double pad_x = iw < ih ? std::abs(iw - ih) / 2 : 0.0;
  const double pad_y = ih < iw ? std::abs(iw - ih) / 2 : 0.0;
  std::array<float, 136> points{};
  for (int i = 0; i < 68; ++i) {
    const double rx = (raw[2 * i] * LANDMARK_INPUT_SIZE - pad_x) / iw;
    const double ry = (raw[2 * i + 1] * LANDMARK_INPUT_SIZE - pad_y) / ih;
    points[2 * i] = static_cast<float>(rx * face.w + box.x);
    points[2 * i + 1] = static_cast<float>(ry * face.h + box.y);
  }
  return points;
}

// ---- descriptor ----

Result<std::unique_ptr<FaceRecognizerNet>> FaceRecognizerNet::create(FaceModelFile file) {
  // The role is tested first, so a detector file is reported as such and not as a missing tensor.
  if (file.role != "recognizer") return failure("the model is a face " + file.role + ", not a recognizer");
  ShapeCheck check{file.weights, {}};
  check.need("recognizer/conv32_down/conv/filters", {7, 7, 3, 32});
  check.need("recognizer/conv256_down_out/conv2/conv/filters", {3, 3, 256, 256});
  check.need("recognizer/fc", {256, 128});
  check.need("recognizer/kernel/projection", {128, 512});
  check.need("recognizer/kernel/phase", {512});
  if (!check.missing.empty()) return failure("tensor " + check.missing + " is missing or has another shape");
  const auto mean = file.floats["recognizer.mean_rgb"];
  if (mean.size() != 3) return failure("recognizer metadata is incomplete");
  std::unique_ptr<FaceRecognizerNet> net(new FaceRecognizerNet());
  net->weights_ = std::move(file.weights);
  net->mean_rgb_ = mean;
  // Both lengths come from the weights: the second dimension of the fully connected layer and the
  // number of phases. The shape tests above pin them to 128 and 512.
  net->descriptor_size_ = static_cast<int>(net->weights_.at("recognizer/fc").shape[1]);
  net->dimension_ = static_cast<int>(net->weights_.at("recognizer/kernel/phase").values.size());
  return net;
}

const std::vector<float>& FaceRecognizerNet::w(const std::string& name) const { return weights_.at(name).values; }

// Convolution, then scale and shift, then the optional rectifier. The kernel side and output
// channels are read from the stored shape, so the filter must have kept all four dimensions, which
// it does when its side is above 1.
Tensor FaceRecognizerNet::conv_layer(const Tensor& x, const std::string& p, int stride, bool with_relu,
                                     Padding padding) const {
  const Weight& f = weights_.at(p + "conv/filters");
  Tensor out = conv2d(x, f.values, static_cast<int>(f.shape[0]), static_cast<int>(f.shape[3]), w(p + "conv/bias"),
                      stride, padding);
  scale_shift(out, w(p + "scale/weights"), w(p + "scale/biases"));
  if (with_relu) relu(out);
  return out;
}

Tensor FaceRecognizerNet::residual(const Tensor& x, const std::string& p, bool down) const {
  Tensor out =
      down ? conv_layer(x, p + "conv1/", 2, true, Padding::Valid) : conv_layer(x, p + "conv1/", 1, true, Padding::Same);
  // The rectifier is left out here because it has to follow the addition of the shortcut.
  out = conv_layer(out, p + "conv2/", 1, false, Padding::Same);
  // Without downsampling the shortcut is the input itself, so the block must keep its size and
  // channel count.
  if (!down) {
    add(out, x);
    relu(out);
    return out;
  }
  // The shortcut of a downsampling block: the input averaged 2x2, zero channels added to match the
  // widened block, and the block's output grown by a zero row and column where it came out smaller.
  const Tensor pooled = avg_pool(x, 2, 2);
  // The size follows the shortcut. With a 3x3 filter, 8 cells across are pooled to 4 but convolved
  // to 3, so the fourth row and column hold shortcut values alone.
  Tensor sum = Tensor::zeros(pooled.h, pooled.w, out.c);
  for (int y = 0; y < pooled.h; ++y)
    for (int xx = 0; xx < pooled.w; ++xx)
      for (int ch = 0; ch < out.c; ++ch) {
        const float a = ch < pooled.c ? pooled.at(y, xx, ch) : 0.0F;
        const float b = y < out.h && xx < out.w ? out.at(y, xx, ch) : 0.0F;
        sum.at(y, xx, ch) = a + b;
      }
  relu(sum);
  return sum;
}

std::vector<float> FaceRecognizerNet::describe_crop(const Tensor& face) const {
  Tensor x = square_input(face, DESCRIPTOR_INPUT_SIZE, true);
  normalize(x, mean_rgb_);
  x = conv_layer(x, "recognizer/conv32_down/", 2, true, Padding::Valid);
  x = max_pool(x, 3, 2, Padding::Valid);
  // Listed in the order the layers run. A name containing "down" selects the downsampling form of
  // the block, conv256_down_out included, so these names are more than labels.
  const char* blocks[] = {"conv32_1",     "conv32_2",  "conv32_3",     "conv64_down",     "conv64_1",
                          "conv64_2",     "conv64_3",  "conv128_down", "conv128_1",       "conv128_2",
                          "conv256_down", "conv256_1", "conv256_2",    "conv256_down_out"};
  for (const char* b : blocks) {
    const std::string name = b;
    x = residual(x, "recognizer/" + name + "/", name.find("down") != std::string::npos);
  }
  // Averages each channel over all positions, which makes the result's length depend on the
  // channels alone, here the 256 inputs of the next layer.
  std::vector<float> mean(x.c, 0.0F);
  for (std::size_t i = 0; i < x.data.size(); i += x.c)
    for (int ch = 0; ch < x.c; ++ch) mean[ch] += x.data[i + ch];
  for (float& m : mean) m /= static_cast<float>(x.h * x.w);
  const auto& fc = w("recognizer/fc");
  // A plain matrix product; unlike the landmark network's last layer, no bias is added.
  std::vector<float> out(descriptor_size_, 0.0F);
  for (int i = 0; i < x.c; ++i)
    for (int j = 0; j < descriptor_size_; ++j)
      out[j] += mean[i] * fc[static_cast<std::size_t>(i) * descriptor_size_ + j];
  return out;
}

// Each value is the cosine of one random projection of the descriptor plus a phase. The scale for
// 512 values is sqrt(2 / 512) = 0.0625, which bounds each value and brings the embedding's length
// close to 1. The descriptor must be complete, so an empty one from describe has to be sorted out
// beforehand.
std::vector<float> FaceRecognizerNet::embed(const std::vector<float>& descriptor) const {
  const auto& projection = w("recognizer/kernel/projection");
  const auto& phase = w("recognizer/kernel/phase");
  const double scale = std::sqrt(2.0 / dimension_);
  std::vector<float> out(dimension_);
  for (int j = 0; j < dimension_; ++j) {
    double v = phase[j];
    for (int i = 0; i < descriptor_size_; ++i)
      v += static_cast<double>(descriptor[i]) * projection[static_cast<std::size_t>(i) * dimension_ + j];
    out[j] = static_cast<float>(scale * std::cos(v));
  }
  return out;
}

std::vector<float> FaceRecognizerNet::describe(const Tensor& image, const std::array<float, 136>& landmarks) const {
  const CropRect rect = aligned_face_rect(landmarks, image.w, image.h);
  if (rect.width <= 0 || rect.height <= 0) return {};
  return describe_crop(crop(image, rect));
}

// ---- geometry ----

CropRect clip_box(float x, float y, float width, float height, int image_width, int image_height) {
  // The far edge is computed from the unclipped position, so cutting the left side also shortens
  // the width: x = -10 with width 50 gives 0 and 40. A box wholly outside gets a size of 0 or
  // less: x = 120 with width 30 in an image 100 wide gives -20. Callers test for that.
  const double cx = std::max<double>(x, 0.0), cy = std::max<double>(y, 0.0);
  const double w = std::min(static_cast<double>(x) + width - cx, image_width - cx);
  const double h = std::min(static_cast<double>(y) + height - cy, image_height - cy);
  return {static_cast<int>(std::floor(cx)), static_cast<int>(std::floor(cy)), static_cast<int>(std::floor(w)),
          static_cast<int>(std::floor(h))};
}

// Expects a rectangle inside the image, as clip_box gives for a positive size. Negative sizes
// become an empty tensor.
Tensor crop(const Tensor& image, const CropRect& r) {
  Tensor out = Tensor::zeros(std::max(r.height, 0), std::max(r.width, 0), image.c);
  for (int y = 0; y < out.h; ++y)
    std::copy_n(&image.data[(static_cast<std::size_t>(r.y + y) * image.w + r.x) * image.c],
                static_cast<std::size_t>(out.w) * image.c, &out.at(y, 0, 0));
  return out;
}

namespace {

// Mean of the points from first up to but not including last; the range must not be empty.
std::pair<double, double> centre(const std::array<float, 136>& p, int first, int last) {
  double x = 0, y = 0;
  for (int i = first; i < last; ++i) {
    x += p[2 * i];
    y += p[2 * i + 1];
  }
  return {x / (last - first), y / (last - first)};
}

}  // namespace

// With eye centres (40, 40) and (80, 40) and mouth centre (60, 80), both eyes are 44.7 from the
// mouth, so the side is floor(44.7 / 0.45) = 99. The mean of the three centres is (60, 53.3),
// which puts the corner at (10, 10).
CropRect aligned_face_rect(const std::array<float, 136>& p, int image_width, int image_height) {
  const auto [lx, ly] = centre(p, 36, 42);
  const auto [rx, ry] = centre(p, 42, 48);
  const auto [mx, my] = centre(p, 48, 68);
  const double to_mouth = (std::hypot(mx - lx, my - ly) + std::hypot(mx - rx, my - ry)) / 2;
  const double size = std::floor(to_mouth / ALIGN_REL_SCALE);
  const double refx = (lx + rx + mx) / 3, refy = (ly + ry + my) / 3;
  // A corner beyond the left or top edge is moved to 0 with the side unchanged, so the square
  // shifts into the image there. At the right and bottom clip_box shortens it instead, and the
  // result may no longer be square.
  const double x = std::floor(std::max(0.0, refx - ALIGN_REL_X * size));
  const double y = std::floor(std::max(0.0, refy - ALIGN_REL_Y * size));
  const CropRect square{static_cast<int>(x), static_cast<int>(y), static_cast<int>(size), static_cast<int>(size)};
  return clip_box(static_cast<float>(square.x), static_cast<float>(square.y), static_cast<float>(square.width),
                  static_cast<float>(square.height), image_width, image_height);
}

// Point i sits at 2 * i and 2 * i + 1, so the indices below pick points 30, 48 and 54 directly,
// while the eyes are averaged over six points each.
std::array<float, 10> five_landmarks(const std::array<float, 136>& p) {
  const auto [lx, ly] = centre(p, 36, 42);
  const auto [rx, ry] = centre(p, 42, 48);
  return {static_cast<float>(lx),
          static_cast<float>(ly),
          static_cast<float>(rx),
          static_cast<float>(ry),
          p[60],
          p[61],
          p[96],
          p[97],
          p[108],
          p[109]};
}

}  // namespace tamrix::embedkit
