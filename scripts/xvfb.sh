#!/usr/bin/env bash
# Sourced: starts Xvfb with Mesa's software OpenGL when there is no display.
# Sets DISPLAY and VP_XVFB_PID; the caller kills VP_XVFB_PID when done.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    # A lock whose server has gone is stale: Xvfb takes the display over itself.
    if [ -e "/tmp/.X${n}-lock" ]; then
      vp_lock_pid=$(tr -dc '0-9' <"/tmp/.X${n}-lock" 2>/dev/null)
      [ -z "$vp_lock_pid" ] || kill -0 "$vp_lock_pid" 2>/dev/null && continue
      # Its socket would look ready before the new server listens.
      rm -f "/tmp/.X11-unix/X$n"
    fi
    vp_xvfb_log=$(mktemp)
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp -noreset +extension GLX >"$vp_xvfb_log" 2>&1 &
    VP_XVFB_PID=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$VP_XVFB_PID" 2>/dev/null; then
      # The server keeps writing to its log unseen: nothing is left in the temporary folder.
      rm -f "$vp_xvfb_log"
      export DISPLAY=":$n"
      break
    fi
    echo "Xvfb :$n did not start:" >&2
    cat "$vp_xvfb_log" >&2
    rm -f "$vp_xvfb_log"
    unset VP_XVFB_PID
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
