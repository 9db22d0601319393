# shellcheck shell=bash
# null-sink.sh: sourced by the scripts that listen to the show through PulseAudio
# (measure-av.sh, measure-sync.sh, window-check.sh). start_null_sink LOG starts a server of
# our own in $XDG_RUNTIME_DIR (logging to LOG), waits until it answers, and makes a null sink
# its default: what is played there can be recorded from nullsink.monitor. The server is a
# background job of the caller, which ends it with its other jobs.
start_null_sink() {
  pulseaudio --daemonize=no --exit-idle-time=-1 --log-target=file:"$1" &
  for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
  pactl load-module module-null-sink sink_name=nullsink >/dev/null
  pactl set-default-sink nullsink
}
