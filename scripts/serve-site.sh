# shellcheck shell=bash
# serve-site.sh: sourced by the scripts that open the built pages in a browser (web-check.sh,
# measure-scene-keys.sh). serve_site DIR LOG serves DIR on a free port of 127.0.0.1 only
# (python3's http.server, logging to LOG), waits until it answers, and sets $port and
# $server (the server's process, which the caller ends on its exit).
serve_site() {
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  python3 -m http.server "$port" --bind 127.0.0.1 --directory "$1" >"$2" 2>&1 &
  server=$!
  for _ in $(seq 50); do
    python3 -c "import urllib.request; urllib.request.urlopen('http://127.0.0.1:$port/index.html')" 2>/dev/null && return 0
    sleep 0.1
  done
  echo "serve-site: the server on port $port did not answer within 5 s (log: $2)" >&2
  return 1
}
