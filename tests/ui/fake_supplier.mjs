// An OpenAI-compatible LLM supplier on loopback for the interface's AI features: every chat request
// is recorded (path, authorization, body) and answered with the message `reply(body)` gives, or, where
// `answer(body)` is set, with the { status, type, text } it gives (a failure, a page that is not the
// API's), or never while it gives null (`release()` ends those requests). It also stands in for the
// maker's service where a task is registered before it runs (`base`, for PUBLIC_API_BASE_URL).
import { createServer } from 'node:http';

export async function startFakeSupplier() {
  const supplier = { requests: [], reply: () => '{}', answer: null };
  const held = [];
  const server = createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
      const body = Buffer.concat(chunks).toString('utf8');
      if (req.url.startsWith('/api/task/')) {
        res.writeHead(200, { 'Content-Type': 'application/json' });
        res.end(JSON.stringify({ success: true, result: req.url === '/api/task/start_v2' ? { id: 7 } : null }));
        return;
      }
      supplier.requests.push({ path: req.url, authorization: req.headers.authorization ?? null, body });
      if (supplier.answer) {
        const answer = supplier.answer(body);
        if (answer === null) {
          held.push(res);
          return;
        }
        res.writeHead(answer.status, { 'Content-Type': answer.type });
        res.end(answer.text);
        return;
      }
      res.writeHead(200, { 'Content-Type': 'application/json' });
      res.end(JSON.stringify({ choices: [{ message: { role: 'assistant', content: supplier.reply(body) } }],
        usage: { prompt_tokens: 3, completion_tokens: 1, total_tokens: 4 } }));
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  supplier.base = `http://127.0.0.1:${server.address().port}`;
  supplier.url = `${supplier.base}/v1`;
  supplier.release = () => {
    for (const res of held.splice(0)) res.destroy();
  };
  supplier.close = () => {
    supplier.release();
    server.close();
  };
  return supplier;
}
