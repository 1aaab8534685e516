// Talking to the process: the token from the page's own address, and the JSON endpoints.
export const token = new URLSearchParams(location.search).get('t') || '';

// POST /api/<path>; yields the parsed answer, or {} on any failure (callers treat a missing
// field as failure).
export async function api(path, body) {
  try {
    const r = await fetch('/api/' + path, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Token': token },
      body: JSON.stringify(body ?? {}),
    });
    const j = await r.json();
    return j && typeof j === 'object' ? j : {};
  } catch {
    return {};
  }
}
