// Reference numbers for the face kit: runs the face-api package's own JavaScript (TF.js, pure-JS CPU
// back-end) on raw RGB pixels and prints every face it finds as JSON, for face_networks_test.cpp.
//
//   node face_reference.cjs <face-api package folder> <input size> <threshold> <out.json> (<pixels.rgb> <width> <height>)...
//
// The output holds one list of faces per image, in the order given.
//
// The package's browser bundle carries TF.js with Node's util stubbed out, so it is run in a context of
// its own that does not see Node, and given the little platform TF.js needs from here.
'use strict';
const fs = require('fs');
const path = require('path');
const util = require('util');
const vm = require('vm');

const [pkg, inputSize, threshold, outFile, ...images] = process.argv.slice(2);

const sandbox = { console, setTimeout, clearTimeout, TextEncoder, TextDecoder, performance };
sandbox.self = sandbox;
vm.createContext(sandbox);
vm.runInContext(fs.readFileSync(path.join(pkg, 'dist', 'face-api.js'), 'utf8') + '\n;globalThis.faceapi = faceapi;', sandbox);
const { faceapi } = sandbox;
const { tf } = faceapi;
tf.env().setPlatform('reference', {
  fetch: () => { throw new Error('nothing is fetched'); },
  now: () => performance.now(),
  encode: (s) => new TextEncoder().encode(s),
  decode: (b, e) => new TextDecoder(e).decode(b),
  isTypedArray: (a) => util.types.isTypedArray(a),
});

// Only tensors are handed in: the media classes exist for the package's type checks alone.
class None {}
faceapi.env.setEnv({
  Canvas: None, CanvasRenderingContext2D: None, Image: None, ImageData: None, Video: None,
  createCanvasElement: () => new None(), createImageElement: () => new None(), createVideoElement: () => new None(),
  fetch: () => { throw new Error('nothing is fetched'); }, readFile: () => { throw new Error('nothing is read'); },
});

function load(net, name) {
  const manifest = JSON.parse(fs.readFileSync(path.join(pkg, 'model', `${name}-weights_manifest.json`), 'utf8'));
  const map = {};
  for (const group of manifest) {
    const bytes = Buffer.concat(group.paths.map((p) => fs.readFileSync(path.join(pkg, 'model', p))));
    const buffer = bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength);
    Object.assign(map, tf.io.decodeWeights(buffer, group.weights));
  }
  net.loadFromWeightMap(map);
}

(async () => {
  await tf.setBackend('cpu');
  await tf.ready();
  load(faceapi.nets.tinyFaceDetector, 'tiny_face_detector_model');
  load(faceapi.nets.faceLandmark68TinyNet, 'face_landmark_68_tiny_model');
  load(faceapi.nets.faceRecognitionNet, 'face_recognition_model');
  const options = new faceapi.TinyFaceDetectorOptions({ inputSize: Number(inputSize), scoreThreshold: Number(threshold) });
  const out = [];
  for (let i = 0; i < images.length; i += 3) {
    const pixels = new Int32Array(fs.readFileSync(images[i]));
    const image = tf.tensor3d(pixels, [Number(images[i + 2]), Number(images[i + 1]), 3], 'int32');
    const faces = await faceapi.detectAllFaces(image, options).withFaceLandmarks(true).withFaceDescriptors();
    out.push(faces.map((f) => ({
      box: [f.detection.box.x, f.detection.box.y, f.detection.box.width, f.detection.box.height],
      score: f.detection.score,
      landmarks: f.landmarks.positions.flatMap((p) => [p.x, p.y]),
      descriptor: Array.from(f.descriptor),
    })));
  }
  fs.writeFileSync(outFile, JSON.stringify(out));
})().catch((e) => { console.error(String(e.message || e).slice(0, 500)); process.exit(1); });
