// A loopback stand-in for the maker's remote transcription service and its storage: the four
// exchanges of one remote transcription, recorded by path in `server.seen` (with the fields of a
// form the request carried, such as the transcription request's). The range it is asked for gets
// one segment back (times from the start of the uploaded audio). Point the program at it with
// `remoteEnv(server)`. The exchanges whose paths `hold` lists are recorded on arrival and answered only
// once `server.release()` is called, so that a test can keep a transcription running as long as it needs.
import { createServer } from 'node:http';

// The text fields of a multipart form body ({ name: value }); files are left out.
function formFields(contentType, body) {
  const boundary = /boundary=(?:"([^"]+)"|([^;]+))/.exec(contentType ?? '');
  if (!boundary) return null;
  const fields = {};
  for (const part of body.toString('utf8').split(`--${boundary[1] ?? boundary[2]}`)) {
    const split = part.indexOf('\r\n\r\n');
    if (split < 0) continue;
    const head = part.slice(0, split);
    const name = /name="([^"]*)"/.exec(head);
    if (name && !/filename=/.test(head)) fields[name[1]] = part.slice(split + 4).replace(/\r\n$/, '');
  }
  return fields;
}

export async function startFakeRemote({ hold = [] } = {}) {
  const seen = [];
  const held = [];
  let released = false;
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks);
      seen.push({ path: req.url, authorization: req.headers.authorization ?? null, bytes: body.length,
        fields: formFields(req.headers['content-type'], body) });
      const envelope = (result) => JSON.stringify({ success: true, result });
      const port = server.address().port;
      const replies = {
        '/api/task/start_v2': envelope({ id: 7 }),
        '/api/task/end': envelope(null),
        '/api/upload_url/v1': envelope({ key: 'audio-key', token: 'upload-token', url: `http://127.0.0.1:${port}/upload?sig=x` }),
        '/upload?sig=x': JSON.stringify({ key: 'audio-key' }),
        '/api/transcribe/v12': envelope({ segments: [{ start: 0, end: 1.2, text: '远程识别的句子' }] }),
      };
      const reply = replies[req.url];
      const answer = () => {
        res.writeHead(reply ? 200 : 404, { 'Content-Type': 'application/json' });
        res.end(reply ?? '{}');
      };
      if (!released && hold.includes(req.url)) held.push(answer);
      else answer();
    });
  });
  server.release = () => {
    released = true;
    for (const answer of held.splice(0)) answer();
  };
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  server.seen = seen;
  return server;
}

/** The environment that sends the program's remote transcription to `server`. */
export const remoteEnv = (server) => ({ PUBLIC_API_BASE_URL: `http://127.0.0.1:${server.address().port}`, TAMRIX_REMOTE_UPLOAD_HOSTS: '127.0.0.1' });
