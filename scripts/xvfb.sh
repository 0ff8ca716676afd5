#!/usr/bin/env bash
# Sourced: starts Xvfb with Mesa's software OpenGL when there is no display.
# Sets DISPLAY and VP_XVFB_PID; the caller kills VP_XVFB_PID when done.
if [ -z "${DISPLAY:-}" ] && command -v Xvfb >/dev/null; then
  for n in $(seq 90 120); do
    [ -e "/tmp/.X${n}-lock" ] && continue
    Xvfb ":$n" -screen 0 1600x1200x24 -nolisten tcp +extension GLX >/tmp/vp-xvfb-$n.log 2>&1 &
    VP_XVFB_PID=$!
    for _ in $(seq 1 50); do
      [ -e "/tmp/.X11-unix/X$n" ] && break
      sleep 0.1
    done
    if kill -0 "$VP_XVFB_PID" 2>/dev/null; then
      export DISPLAY=":$n"
      break
    fi
    unset VP_XVFB_PID
  done
fi
export LIBGL_ALWAYS_SOFTWARE=1
export GALLIUM_DRIVER=llvmpipe
