// A loopback stand-in for an OpenAI-compatible LLM supplier: every chat request is answered that there
// is nothing to cut, and `server.arrived` counts the requests it has received. With `hold`, requests are
// answered only once `server.release()` is called, so that a test can keep AI commands running.
import { createServer } from 'node:http';

export async function startFakeLlm({ hold = false } = {}) {
  const waiting = [];
  let released = !hold;
  const answer = (res) => {
    res.writeHead(200, { 'Content-Type': 'application/json' });
    res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: '{"deletions":[]}' } }],
      usage: { prompt_tokens: 3, completion_tokens: 1, total_tokens: 4 } }));
  };
  const server = createServer((req, res) => {
    req.resume();
    req.on('end', () => {
      server.arrived += 1;
      if (released) answer(res);
      else waiting.push(res);
    });
  });
  server.arrived = 0;
  server.release = () => {
    released = true;
    for (const res of waiting.splice(0)) answer(res);
  };
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return server;
}
