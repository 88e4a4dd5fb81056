#!/usr/bin/env bash
# Checks the window's preset bar in a real host: Debian's Ardour 7.3 with its GUI, under Xvfb
# (an openbox window manager places the windows), driven with xdotool. By hand only: CI does not
# need it. Installs its Debian packages through scripts/ensure-packages.sh and downloads nothing
# else.
#
#   scripts/ardour-presets-check.sh
#
#   NEW_VST3, NEW_LV2  bundles to check (default: build/Whirlcut_artefacts/Release/...)
#   OUT                work folder (default: /tmp/ardour-presets); emptied first. Ardour runs with
#                      HOME, XDG_CONFIG_HOME and XDG_CACHE_HOME inside it.
#   DISP               the Xvfb display (default :74)
#   OSC_PORT           Ardour's OSC port (default 3819); OSC_REPLY the port its replies go to
#                      (default 3820)
#   STEPS              clicks on the next arrow for each format (default 15: round to Init)
#   WAIT               seconds after each click before the checks (default 1)
#   HOST_MENU          1 (default): afterwards, choose a factory preset from Ardour's own preset
#                      menu of the VST3 window, in a fresh Ardour, and see whether it answers
#   MENU_TIMEOUT       seconds to wait for Ardour after that (default 60)
#   MENU_PRESET        the factory preset chosen there (default "Quick Stop")
#
# What it does:
#  1. A Lua script (ardour7-lua) makes a 48 kHz session at 93 BPM (4/4) with two stereo tracks,
#     "VST3" with Whirlcut's VST3 and "LV2" with Whirlcut's LV2, both at their defaults (= Init).
#     python3 then writes into the session file a whole-file region of a 1 kHz tone (0.5 peak) on
#     both tracks (scripts/ardour/inject.py), a loop range over the first 8 bars, and switches
#     Ardour's OSC surface on (replies to OSC_REPLY). Ardour's own config in OUT chooses the
#     "None (Dummy)" backend at 48 kHz, 1024 samples, started without asking.
#  2. Ardour's GUI (/usr/bin/ardour, Debian's ardour7 package) opens the session; OSC /loop_toggle
#     starts the loop playing. The mixer is shown (its "Mix" button) and a double click on
#     "Whirlcut" in a strip opens the plug-in's own window; its 800x500 view is found with
#     xwininfo. Then for each format the bar's next arrow (view 771,30) is clicked STEPS times.
#     After each click (and WAIT seconds):
#       - the GUI thread: the main window's clocks are grabbed twice 0.5 s apart; they must
#         differ (the loop plays, so a GUI that still repaints moves them);
#       - the engine: OSC /transport_frame is asked twice, 0.5 s apart, each answer within 10 s;
#         the frame must move;
#       - OSC /save_state, then the session file must be rewritten within 30 s;
#       - the saved state of the plug-in (VST3: the component state, base64 in the session
#         file; LV2: plugins/<id>/<state-dir>/state.ttl, JUCE's base64) must hold the ten values
#         of the preset the bar should now show: Init, then the fourteen of
#         presets/factory-presets.txt in order, then Init again. The bar itself is grabbed to
#         OUT/bars/ for a look.
#     Each saved session file (and its plugins folder) is kept under OUT/snaps.
#  3. The sound: for Quick Stop, Half-Bar Stop, Bar-End Brake and Breakdown, the session as the
#     GUI saved it is exported headless (ardour7-lua, Session:simple_export, 32-bit float WAV,
#     the other track muted, one export a run) from bar 1 for 10 s, each format's track alone.
#     The slices are where the output leaves the plug-in's dry output by more than 1e-5 (after
#     at least 20 ms within it); the dry output is the median output at each of the tone's 48
#     phases in that format's Quick Stop export (a quarter of it is inside slices). Each start
#     is given against the beat grid (a quarter note at 93 BPM = 30967.74 samples) and against
#     where the preset's Refresh and Offset put it.
#  4. HOST_MENU: the factory .vstpreset files (build/presets/VST3) are put in the VST3 preset
#     folder of the HOME Ardour runs with, the session is opened again in a fresh Ardour, the
#     loop started, the VST3 window opened, and MENU_PRESET clicked in Ardour's own preset menu
#     (the drop-down in the window's toolbar). Ardour is then checked as in 2 every 2 s for up to
#     MENU_TIMEOUT s; the screen is grabbed to OUT/menu-*.png. If the GUI stays still, gdb (when
#     installed) prints where the GUI thread waits. Ardour is then killed.
#
# Reading it: Ardour's OSC answers from its own thread, so a frozen GUI still answers OSC; the
# clock grabs tell whether the GUI thread runs, the moving frame whether the engine does.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

OUT=${OUT:-/tmp/ardour-presets}
NEW_VST3=${NEW_VST3:-$repo/build/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3}
NEW_LV2=${NEW_LV2:-$repo/build/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2}
FACTORY_VST3=${FACTORY_VST3:-$repo/build/presets/VST3}
DISP=${DISP:-:74}
OSC_PORT=${OSC_PORT:-3819}
OSC_REPLY=${OSC_REPLY:-3820}
STEPS=${STEPS:-15}
WAIT=${WAIT:-1}
HOST_MENU=${HOST_MENU:-1}
MENU_TIMEOUT=${MENU_TIMEOUT:-60}
MENU_PRESET=${MENU_PRESET:-Quick Stop}

bash "$repo/scripts/ensure-packages.sh" ardour sox python3 xvfb xdotool openbox imagemagick x11-utils
PY=/usr/bin/python3

VST3_UID=ABCDEF019182FAEB4B74726E576C6374
LV2_URI=https://kestrune.com/plugins/whirlcut
PRESET=5b0e7d2a-4f1e-4c55-9d7e-ac0ffee00001   # our float-WAV export preset, written below
SR=48000
BAR=123870.96774193548                        # samples per 4/4 bar at 93 BPM, 48 kHz

case "$OUT" in /|"") echo "refusing OUT=$OUT" >&2; exit 1 ;; esac
if ss -Hlun "sport = :$OSC_PORT" 2>/dev/null | grep -q .; then echo "UDP port $OSC_PORT is taken (OSC_PORT=...)" >&2; exit 1; fi
rm -rf "$OUT"
mkdir -p "$OUT/lib" "$OUT/vst3" "$OUT/lv2" "$OUT/home" "$OUT/bars" "$OUT/snaps" "$OUT/export"
cp -a "$NEW_VST3" "$OUT/vst3/"
cp -a "$NEW_LV2" "$OUT/lv2/"
: > "$OUT/commands.log"
sox -n -r $SR -c 2 -b 32 -e floating-point "$OUT/tone.wav" synth 60 sine 1000 vol 0.5

export HOME="$OUT/home" XDG_CONFIG_HOME="$OUT/home/.config" XDG_CACHE_HOME="$OUT/home/.cache"
export VST3_PATH="$OUT/vst3" LV2_PATH="$OUT/lv2:/usr/lib/lv2" DISPLAY=$DISP
export OSC_PORT OSC_REPLY
cfg="$XDG_CONFIG_HOME/ardour7"
mkdir -p "$cfg/export"
touch "$cfg/.a7"                               # no first-run wizard
cat > "$cfg/config" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<Ardour>
  <Config>
    <Option name="hide-dummy-backend" value="0"/>
    <Option name="try-autostart-engine" value="1"/>
    <Option name="osc-port" value="$OSC_PORT"/>
  </Config>
  <Extra>
    <AudioMIDISetup>
      <EngineStates>
        <State backend="None (Dummy)" driver="Normal Speed" device="Silence" input-device="" output-device="" sample-rate="48000" buffer-size="1024" n-periods="0" input-latency="0" output-latency="0" lm-input="" lm-output="" active="1" use-buffered-io="0" midi-option="1 in, 1 out, Silence" lru="1">
          <MIDIDevices/>
        </State>
      </EngineStates>
    </AudioMIDISetup>
  </Extra>
</Ardour>
EOF
# a 32-bit float WAV export at the session rate, no normalising, no dither (as ardour-check.sh)
sed -e 's/20b4ab09-6452-4cb3-bd66-b921cdbd2942/7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d4/' \
    -e 's/name="BWAV 32float Export"/name="ardour-check float"/' -e 's/analyse="[a-z]*"/analyse="false"/' \
    -e 's/"broadcast-info" value="true"/"broadcast-info" value="false"/' \
    "/usr/share/ardour7/export/BWAV 32float Export.format" > "$cfg/export/ardour-check.format"
cat > "$cfg/export/ardour-check.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$PRESET" name="ardour-check float">
  <ExportFormat id="7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d4"/>
  <ExportFilename><Folder relative="1" path="export"/><Field name="timespan" enabled="1"/></ExportFilename>
</ExportPreset>
EOF
# Ardour without its GUI reads VST3 plug-ins from its cache only: index the bundle
LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$VST3_PATH/Whirlcut.vst3"

# ---------------------------------------------------------------- Lua: make the session
cat > "$OUT/lib/create.lua" <<'EOF'
-- ardour7-lua create.lua DIR NAME VST3_UID LV2_URI: both plug-ins at their defaults
local dir, name, vuid, luri = arg[1], arg[2], arg[3], arg[4]
assert(create_session(dir, name, 48000), "cannot create session " .. dir)
local tm = Temporal.TempoMap.fetch_writable()           -- 93 BPM, 4/4 (the default meter)
tm:set_tempo(Temporal.Tempo(93, 93, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)
tm = nil
local function add_track(tname, uid, ptype)
  local r = Session:new_audio_track(2, 2, nil, 1, tname, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uid, ptype, "")
  assert(not proc:isnil(), "plug-in not found: " .. uid)
  assert(r:add_processor_by_index(proc, 0, nil, true) == 0)
  print("TRACK", tname, proc:name(), ptype)
end
add_track("VST3", vuid, ARDOUR.PluginType.VST3)
add_track("LV2", luri, ARDOUR.PluginType.LV2)
ARDOUR.LuaAPI.usleep(500000)
Session:save_state("", false, false, false, false, false)
EOF

# ---------------------------------------------------------------- Lua: export one track alone
cat > "$OUT/lib/export.lua" <<'EOF'
-- ardour7-lua export.lua DIR NAME OUTDIR PRESET_UUID TRACK START NSAMPLES LABEL
local dir, name, outdir, preset, track, start, len, label =
  arg[1], arg[2], arg[3], arg[4], arg[5], tonumber(arg[6]), tonumber(arg[7]), arg[8]
assert(load_session(dir, name), "cannot load session " .. dir)
ARDOUR.LuaAPI.usleep(300000)
for r in Session:get_routes():iter() do
  if not r:is_master() and not r:is_monitor() then
    r:mute_control():set_value(r:name() == track and 0 or 1, PBD.GroupControlDisposition.NoGroup)
  end
end
ARDOUR.LuaAPI.usleep(100000)
local e = Session:simple_export()
assert(e:set_preset(preset), "export preset not found")
e:set_folder(outdir)
e:set_name(label)
e:set_range(start, start + len)
print("EXPORT", label, track, start, len, e:run_export())
EOF

# ---------------------------------------------------------------- python: session edits
cat > "$OUT/lib/prepare.py" <<'EOF'
# prepare.py SESSION.ardour LOOP_END_SAMPLE REPLY_PORT: a loop range from 0 (Ardour 7.3's Lua
# makes no Location) and Ardour's OSC surface on, its replies to REPLY_PORT on the sender's address.
import sys
import xml.etree.ElementTree as ET
sess_file, end, reply = sys.argv[1], int(sys.argv[2]), sys.argv[3]
tree = ET.parse(sess_file)
root = tree.getroot()
nid = int(root.get("id-counter"))
ET.SubElement(root.find("Locations"), "Location", {"id": str(nid), "name": "Loop", "start": "a0",
    "end": "a%d" % (end * (282240000 // 48000)), "flags": "IsAutoLoop,IsHidden", "locked": "0",
    "timestamp": "0", "cue": "0"})
root.set("id-counter", str(nid + 1))
for p in root.find("ControlProtocols").findall("Protocol"):
    if p.get("name").startswith("Open Sound Control"):
        p.attrib.update({"active": "1", "feedback": "0", "address-only": "1", "remote-port": reply})
tree.write(sess_file, encoding="UTF-8", xml_declaration=True)
EOF

# ---------------------------------------------------------------- python: OSC
cat > "$OUT/lib/osc.py" <<'EOF'
# osc.py PATH [ARG...]: one OSC message to Ardour (127.0.0.1:OSC_PORT). With WAIT=seconds, waits
# that long for the reply of the same path (on OSC_REPLY) and prints it with its delay, or TIMEOUT.
import sys, socket, struct, os, time
def pad(b): return b + b"\0" * (4 - len(b) % 4)
def message(path, args):
    tags, data = ",", b""
    for a in args:
        if a.lstrip("-").isdigit(): tags += "i"; data += struct.pack(">i", int(a))
        else: tags += "s"; data += pad(a.encode())
    return pad(path.encode()) + pad(tags.encode()) + data
def parse(b):
    p = b[:b.index(b"\0")].decode(); i = (len(p) // 4 + 1) * 4
    t = b[i:b.index(b"\0", i)].decode(); i += (len(t) // 4 + 1) * 4
    out = [p]
    for c in t[1:]:
        if c == "i": out.append(struct.unpack(">i", b[i:i + 4])[0]); i += 4
        elif c == "f": out.append(struct.unpack(">f", b[i:i + 4])[0]); i += 4
        elif c == "h": out.append(struct.unpack(">q", b[i:i + 8])[0]); i += 8
        elif c == "s": e = b.index(b"\0", i); out.append(b[i:e].decode()); i = (e // 4 + 1) * 4
    return out
wait = float(os.environ.get("WAIT", "0"))
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
if wait > 0: s.bind(("127.0.0.1", int(os.environ["OSC_REPLY"])))
t0 = time.time()
s.sendto(message(sys.argv[1], sys.argv[2:]), ("127.0.0.1", int(os.environ["OSC_PORT"])))
if wait > 0:
    s.settimeout(wait)
    try:
        while True:
            r = parse(s.recvfrom(65536)[0])
            if r[0] == sys.argv[1]:
                print(" ".join(map(str, r[1:])), "%.3f" % (time.time() - t0)); break
    except socket.timeout:
        print("TIMEOUT"); sys.exit(1)
EOF

# ---------------------------------------------------------------- python: the presets' values
cat > "$OUT/lib/expected.py" <<'EOF'
# expected.py FACTORY_PRESETS.txt: "NAME<TAB>id=value ..." for Init and the factory presets, in
# the bar's order. Init is every parameter at its default (Source/Parameters.h).
import sys, re
NOTES = ["1/64 T", "1/64", "1/64 D", "1/32 T", "1/32", "1/32 D", "1/16 T", "1/16", "1/16 D", "1/8 T",
         "1/8", "1/8 D", "1/4 T", "1/4", "1/4 D", "1/2 T", "1/2", "1/2 D", "1 BAR", "2 BARS"]
ORDER = ["on", "speed", "refresh", "depth", "shape", "offset", "slice", "input", "mix", "output"]
init = dict(on=1, speed=7, refresh=16, depth=100, shape=50, offset=0, slice=0, input=0, mix=100, output=0)
def row(name, v): return name + "\t" + " ".join("%s=%g" % (k, v[k]) for k in ORDER)
print(row("Init", init))
name, vals = None, {}
for line in open(sys.argv[1]).read().splitlines() + ["[]"]:
    m = re.match(r"^\[(.*)\]\s*$", line)
    if m:
        if name: print(row(name, vals))
        name, vals = m.group(1), {}
        continue
    m = re.match(r"^(\w+)\s*=\s*(.+?)\s*$", line)
    if not m or name is None or m.group(1) == "Purpose": continue
    k, t = m.group(1).lower(), m.group(2)
    if k in ("speed", "refresh"): vals[k] = NOTES.index(t)
    elif k == "on": vals[k] = 1 if t == "On" else 0
    else: vals[k] = float(re.match(r"-?[\d.]+", t).group(0))
EOF
$PY "$OUT/lib/expected.py" "$repo/presets/factory-presets.txt" > "$OUT/lib/expected.tsv"
[ "$(wc -l < "$OUT/lib/expected.tsv")" -eq 15 ] || { echo "expected Init and 14 factory presets" >&2; exit 1; }

# ---------------------------------------------------------------- python: the saved state
cat > "$OUT/lib/state.py" <<'EOF'
# state.py SESSION_DIR NAME FORMAT EXPECTED.tsv INDEX: the saved values of the plug-in on the
# track FORMAT (VST3: its <chunk>, the component state in base64; LV2: the state.ttl of the
# state-dir the session file names, JUCE's base64) against line INDEX of EXPECTED.tsv.
import sys, re, os, base64
T = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def juce_b64(s):                       # juce::MemoryBlock::fromBase64Encoding
    size, data = s.split(".", 1)
    v = 0
    for i, c in enumerate(data):
        v |= T.index(c) << (6 * i)
    return (v & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
def params(blob):
    return {k.decode(): float(v) for k, v in re.findall(rb'<PARAM id="([a-z]+)" value="([^"]+)"', blob)}
d, name, fmt, exp_file, idx = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
xml = open(os.path.join(d, name + ".ardour")).read()
m = re.search(r'<Processor id="(\d+)" name="Whirlcut"[^>]*type="%s"' % fmt.lower(), xml)
body = xml[m.end():xml.find("</Processor>", m.end())]
if fmt == "LV2":
    sd = re.search(r'<lv2 [^>]*state-dir="([^"]+)"', body).group(1)
    ttl = open(os.path.join(d, "plugins", m.group(1), sd, "state.ttl")).read()
    got = params(juce_b64(re.search(r'StateString> "([^"]+)"', ttl).group(1)))
else:
    sd = "chunk"
    got = params(base64.b64decode(re.search(r"<chunk>([^<]+)</chunk>", body).group(1)))
pname, want = open(exp_file).read().splitlines()[idx].split("\t")
want = {k: float(v) for k, v in (kv.split("=") for kv in want.split())}
bad = ["%s=%g (want %g)" % (k, got.get(k, float("nan")), w) for k, w in want.items()
       if not abs(got.get(k, float("nan")) - w) <= 0.005]
print("%s|%s|%s|%s" % (pname, "yes" if not bad else "NO", sd,
      " ".join(bad) if bad else " ".join("%s=%g" % (k, got[k]) for k in want)))
EOF

# ---------------------------------------------------------------- the session
sess="$OUT/session"
lua() { # LOG SCRIPT ARGS...
    local log=$1; shift
    echo "+ ardour7-lua $*" >> "$OUT/commands.log"
    local rc=0
    timeout 300 ardour7-lua "$@" > "$log" 2>&1 || rc=$?
    grep -E '^(TRACK|EXPORT|Error|\[ERROR\])' "$log" | grep -v 'Ignored format' || true
    # Ardour 7.3's luasession often dies on its way out after an export (see ardour-check.sh)
    if [ $rc -ne 0 ]; then echo "   (ardour7-lua exited $rc: $(grep -v -E '^(lua/|Butler)' "$log" | tail -1))"; fi
}
lua "$OUT/create.log" "$OUT/lib/create.lua" "$sess" wc "$VST3_UID" "$LV2_URI"
$PY "$repo/scripts/ardour/inject.py" "$sess/wc.ardour" "$OUT/tone.wav"
$PY "$OUT/lib/prepare.py" "$sess/wc.ardour" "$(awk -v b="$BAR" 'BEGIN { printf "%.0f", 8 * b }')" "$OSC_REPLY"

# ---------------------------------------------------------------- X, Ardour
pids=()
cleanup() { # the last started first; SIGKILL after 5 s
    local i p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        p=${pids[i]}
        kill "$p" 2>/dev/null || continue
        for _ in $(seq 25); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
        kill -9 "$p" 2>/dev/null || true
    done
    pids=()
}
trap cleanup EXIT
Xvfb "$DISP" -screen 0 2200x1400x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 &
pids+=($!)
sleep 1
openbox > "$OUT/openbox.log" 2>&1 &
pids+=($!)
sleep 1

osc() { $PY "$OUT/lib/osc.py" "$@"; }
osc_ask() { WAIT=${2:-10} $PY "$OUT/lib/osc.py" "$1" || true; }   # prints "VALUE DELAY" or TIMEOUT
grab() { timeout 20 import -window root -crop "$1" +repage "$2" 2>/dev/null; }
origin() { # WINDOW: "X Y" of its top left on the screen
    xwininfo -id "$1" | awk '/Absolute upper-left X/ { x = $NF } /Absolute upper-left Y/ { y = $NF } END { print x, y }'
}
ardour_pid=
start_ardour() { # LOG: Ardour's GUI with the session, the loop playing; sets MAIN, MX, MY
    echo "+ ardour -a -n $sess/wc.ardour" >> "$OUT/commands.log"
    ardour -a -n "$sess/wc.ardour" > "$1" 2>&1 &
    ardour_pid=$!
    pids+=($ardour_pid)
    MAIN=
    for _ in $(seq 240); do
        MAIN=$(xdotool search --onlyvisible --name '^\*?wc - Ardour$' 2>/dev/null | head -1 || true)
        [ -n "$MAIN" ] && break
        sleep 0.5
    done
    [ -n "$MAIN" ] || { grab 2200x1400+0+0 "$OUT/no-main-window.png"; echo "Ardour's main window did not appear (see $1)" >&2; exit 1; }
    for _ in $(seq 60); do [ "$(osc_ask /transport_frame 1)" != TIMEOUT ] && break; sleep 0.5; done
    xdotool windowmove "$MAIN" 0 0; sleep 1
    read -r MX MY < <(origin "$MAIN")
    local w; w=$(xwininfo -id "$MAIN" | awk '/Width:/ { print $2 }')
    osc /loop_toggle; sleep 1
    xdotool mousemove $((MX + w - 23)) $((MY + 71)) click 1; sleep 2       # "Mix": the mixer
}
open_plugin() { # FORMAT X Y: double click "Whirlcut" in the strip, move the window to X,Y; sets VX VY
    local x=327 w=
    [ "$1" = LV2 ] && x=437                                                # the strips VST3, LV2
    xdotool mousemove $((MX + x)) $((MY + 206)) click --repeat 2 --delay 80 1
    for _ in $(seq 40); do
        w=$(xdotool search --onlyvisible --name "^$1: Whirlcut" 2>/dev/null | head -1 || true)
        [ -n "$w" ] && break
        sleep 0.5
    done
    [ -n "$w" ] || { grab 2200x1400+0+0 "$OUT/no-$1-window.png"; echo "the $1 window did not open" >&2; exit 1; }
    sleep 2
    xdotool windowmove "$w" "$2" "$3"; sleep 1
    # the plug-in's own view: the 800x500 child of the window
    read -r VX VY < <(xwininfo -id "$w" -tree | awk '/ 800x500\+0\+/ { split($NF, a, "+"); print a[2], a[3]; exit }')
    [ -n "$VX" ] || { echo "no 800x500 view in the $1 window" >&2; exit 1; }
    PLUGWIN=$w
}
gui_alive() { # the main window's clocks, twice 0.5 s apart: "yes" when they changed
    grab 460x30+$((MX + 495))+$((MY + 30)) "$OUT/lib/c1.png" || { echo "no-grab"; return; }
    sleep 0.5
    grab 460x30+$((MX + 495))+$((MY + 30)) "$OUT/lib/c2.png" || { echo "no-grab"; return; }
    if cmp -s <(convert "$OUT/lib/c1.png" rgb:-) <(convert "$OUT/lib/c2.png" rgb:-); then echo no; else echo yes; fi
}
engine_alive() { # OSC /transport_frame twice 0.5 s apart: "yes|f1>f2|delays" when it moved
    local a b
    a=$(osc_ask /transport_frame 10); sleep 0.5; b=$(osc_ask /transport_frame 10)
    if [ "$a" = TIMEOUT ] || [ "$b" = TIMEOUT ]; then echo "TIMEOUT|$a>$b|-"; return; fi
    local f1=${a% *} f2=${b% *}
    if [ "$f1" != "$f2" ]; then echo "yes|$f1>$f2|${a#* }/${b#* }"; else echo "no|$f1>$f2|${a#* }/${b#* }"; fi
}
save_session() { # OSC /save_state; prints the seconds until the session file was rewritten, or TIMEOUT
    local before t0 now
    before=$(stat -c %.9Y "$sess/wc.ardour")
    t0=$(date +%s.%N)
    osc /save_state
    for _ in $(seq 300); do
        now=$(stat -c %.9Y "$sess/wc.ardour")
        if [ "$now" != "$before" ]; then sleep 0.3; awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a - 0.3 }'; return; fi
        sleep 0.1
    done
    echo TIMEOUT
}

# ---------------------------------------------------------------- 2. the bar, in Ardour's GUI
echo
echo "### The window's preset bar in Ardour 7.3's GUI (Dummy backend, loop playing), next arrow x $STEPS"
start_ardour "$OUT/ardour-gui.log"
results="$OUT/bar-results.tsv"
: > "$results"
for fmt in VST3 LV2; do
    if [ "$fmt" = VST3 ]; then open_plugin VST3 0 760; else open_plugin LV2 1000 760; fi
    grab 212x28+$((VX + 572))+$((VY + 16)) "$OUT/bars/$fmt-00.png"
    echo "-- $fmt: the plug-in's view at $VX,$VY"
    printf '%-5s %4s %-15s %-7s %-4s %-6s %-30s %-6s %s\n' fmt step preset values gui engine "frames (OSC delays s)" save/s "saved values"
    for k in $(seq 1 "$STEPS"); do
        idx=$((k % 15))
        t0=$(date +%s.%N)
        xdotool mousemove $((VX + 771)) $((VY + 30)) click 1
        sleep "$WAIT"
        xdotool mousemove $((VX + 600)) $((VY + 480))                       # off the arrow
        gui=$(gui_alive)
        eng=$(engine_alive)
        sv=$(save_session)
        grab 212x28+$((VX + 572))+$((VY + 16)) "$OUT/bars/$fmt-$(printf %02d "$k").png" || true
        st=$($PY "$OUT/lib/state.py" "$sess" wc "$fmt" "$OUT/lib/expected.tsv" "$idx" 2>&1) || st="?|ERROR||$(tail -1 <<< "$st")"
        IFS='|' read -r pname ok sdir vals <<< "$st"
        mkdir -p "$OUT/snaps/$fmt-$k"
        cp "$sess/wc.ardour" "$OUT/snaps/$fmt-$k/"; cp -a "$sess/plugins" "$OUT/snaps/$fmt-$k/"
        IFS='|' read -r ealive eframes edelay <<< "$eng"
        dt=$(awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { printf "%.1f", b - a }')
        printf '%-5s %4d %-15s %-7s %-4s %-6s %-30s %-6s %s\n' "$fmt" "$k" "$pname" "$ok" "$gui" "$ealive" "$eframes ($edelay)" "$sv" "$sdir: $vals"
        printf '%s\t%d\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$fmt" "$k" "$pname" "$ok" "$gui" "$ealive" "$sv" "$dt" "$vals" >> "$results"
    done
done
kill -0 "$ardour_pid" 2>/dev/null && echo "Ardour still running after both formats" || echo "ARDOUR EXITED (see $OUT/ardour-gui.log)"
grab 2200x1400+0+0 "$OUT/gui-after-bar.png" || true
osc /transport_stop; sleep 1
cleanup_ardour() {
    kill "$ardour_pid" 2>/dev/null || true
    for _ in $(seq 50); do kill -0 "$ardour_pid" 2>/dev/null || break; sleep 0.2; done
    kill -9 "$ardour_pid" 2>/dev/null || true
    pids=("${pids[@]/$ardour_pid}")
}
cleanup_ardour
echo
awk -F'\t' '{ n[$1]++; if ($4 == "yes") v[$1]++; if ($5 == "yes") g[$1]++; if ($6 == "yes") e[$1]++; if ($7 != "TIMEOUT") s[$1]++ }
    END { for (f in n) printf "SUMMARY %s: %d clicks; values matched %d, GUI repainting %d, engine moving %d, saved %d\n", f, n[f], v[f], g[f], e[f], s[f] }' "$results"

# ---------------------------------------------------------------- 3. the sound, headless
echo
echo "### The sound: each preset's session as the GUI saved it, exported headless from bar 1 (10 s)"
LEN=$((10 * SR))
specs=()
for fmt in VST3 LV2; do
    for k in 1 4 5 14; do                        # Quick Stop, Half-Bar Stop, Bar-End Brake, Breakdown
        pname=$(sed -n "$((k + 1))p" "$OUT/lib/expected.tsv" | cut -f1)
        d="$OUT/export-sessions/$fmt-$k"
        mkdir -p "$d"
        cp -al "$sess/." "$d/"                   # the audio shared (hard links), the state copied
        rm -rf "$d/wc.ardour" "$d/plugins" "$d/wc.pending" "$d/export"
        cp "$OUT/snaps/$fmt-$k/wc.ardour" "$d/"; cp -a "$OUT/snaps/$fmt-$k/plugins" "$d/"
        label="$fmt-$k-$(tr ' ' '_' <<< "$pname")"
        lua "$OUT/export-$label.log" "$OUT/lib/export.lua" "$d" wc "$OUT/export" "$PRESET" "$fmt" 0 "$LEN" "$label"
        got=$(soxi -s "$OUT/export/$label.wav" 2>/dev/null || echo 0)
        [ "$got" -eq "$LEN" ] || { echo "export $label: $got samples, not $LEN" >&2; exit 1; }
        specs+=("$fmt|$(sed -n "$((k + 1))p" "$OUT/lib/expected.tsv" | tr '\t' '|')|$OUT/export/$label.wav")
    done
done
cat > "$OUT/lib/slices.py" <<'EOF'
# slices.py FORMAT|NAME|VALUES|WAV ...: slice starts against the beat grid and against where the
# preset's Refresh and Offset put them. The dry reference of a format is the median output at
# each of the tone's 48 phases in that format's first export (Quick Stop: a quarter in slices).
import sys, subprocess, array
SR, BPM, THR, QUIET, P = 48000, 93.0, 1e-5, int(0.020 * 48000), 48
Q = 60.0 / BPM * SR                    # a quarter note, samples
LEN_Q = [1/24, 1/16, 3/32, 1/12, 1/8, 3/16, 1/6, 1/4, 3/8, 1/3, 1/2, 3/4,   # 1/64 T .. 2 BARS
         2/3, 1, 3/2, 4/3, 2, 3, 4, 8]                                     # in quarter notes (4/4)
def ch0(path):
    raw = subprocess.check_output(["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-", "remix", "1"])
    a = array.array("f"); a.frombytes(raw); return a
tmpl = {}
for entry in sys.argv[1:]:
    fmt, name, vals, path = entry.split("|")
    v = {k: float(x) for k, x in (kv.split("=") for kv in vals.split())}
    out = ch0(path); n = len(out)
    if fmt not in tmpl:
        t = []
        for k in range(P):
            col = sorted(out[k::P]); t.append(col[len(col) // 2])
        tmpl[fmt] = (t, name)
    t = tmpl[fmt][0]
    res = [abs(out[i] - t[i % P]) for i in range(n)]
    ev, i = [], 0
    while i < n:
        if res[i] > THR:
            j, last = i, i
            while j < n and j - last < QUIET:
                if res[j] > THR: last = j
                j += 1
            ev.append((i, last)); i = j
        else:
            i += 1
    cyc = LEN_Q[int(v["refresh"])] * Q; sl = LEN_Q[int(v["speed"])] * Q; off = v["offset"] / 100 * cyc
    print("\n== %s %s: Speed %g q (%.0f samples), Refresh %g q (%.0f), Offset %g %% (%.0f samples into the cycle); %d departures from dry (reference: %s)"
          % (fmt, name, sl / Q, sl, cyc / Q, cyc, v["offset"], off, len(ev), tmpl[fmt][1]))
    print("   # | start (samples) | bar.beat + samples     | expected start | diff | length (samples) | peak residual")
    for k, (a, b) in enumerate(ev):
        beat = round(a / Q); d = a - beat * Q
        m = round((a - off) / cyc); e = m * cyc + off
        print("  %2d | %15d | %3d.%d %+8.1f          | %14.0f | %+5.0f | %16d | %.3f"
              % (k, a, beat // 4 + 1, beat % 4 + 1, d, e, a - e, b - a + 1, max(res[a:b + 1])))
    # The tone's pitch from its rising zero crossings: the mean over each beat, and (slices of two
    # quarter notes or more, whose spin-up goes far above the tone) where a spin-up ends (the last period above 1300 Hz with the 3rd to 5th after it within 60 Hz of
    # 1 kHz: the spin-up handing back to the tone, at a slice's end or a new cycle).
    zc = [i - 1 + out[i - 1] / (out[i - 1] - out[i]) for i in range(1, n) if out[i - 1] < 0 <= out[i]]
    fr = [SR / (zc[j + 1] - zc[j]) for j in range(len(zc) - 1)]
    per_beat = []
    for q in range(int(n // Q)):
        z = [x for x in zc if q * Q <= x < (q + 1) * Q]
        per_beat.append((len(z) - 1) / (z[-1] - z[0]) * SR if len(z) > 2 else 0.0)
    print("   pitch, mean over each beat (Hz): " + " ".join("%.0f" % f for f in per_beat))
    ends = []
    for j in range(len(fr) - 6):
        if fr[j] > 1300 and all(abs(fr[j + k] - 1000) < 60 for k in (3, 4, 5)):
            if ends and zc[j] - ends[-1] < 2000: ends[-1] = zc[j]
            else: ends.append(zc[j])
    if sl >= 2 * Q: print("   spin-ups end at: " + (", ".join("%.0f (bar.beat %d.%d %+.0f)" % (x, round(x / Q) // 4 + 1,
          round(x / Q) % 4 + 1, x - round(x / Q) * Q) for x in ends) or "-"))
EOF
$PY "$OUT/lib/slices.py" "${specs[@]}" | tee "$OUT/slices.txt"

# ---------------------------------------------------------------- 4. Ardour's own preset menu (VST3)
if [ "$HOST_MENU" = 1 ]; then
    echo
    echo "### Ardour's own preset menu, VST3: \"$MENU_PRESET\" from the window's drop-down"
    pdir="$HOME/.vst3/presets/Kestrune/Whirlcut"
    mkdir -p "$pdir"
    cp "$FACTORY_VST3"/*.vstpreset "$pdir/"
    start_ardour "$OUT/ardour-menu.log"
    open_plugin VST3 0 760
    echo "before: GUI repainting $(gui_alive), engine $(engine_alive)"
    # Ardour's drop-down lists the preset files by name, A to Z, one line every 18 pixels from
    # 4 pixels below the view's top; MENU_PRESET is clicked there.
    i=$(ls "$pdir" | sed 's/\.vstpreset$//' | LC_ALL=C sort | grep -nxF "$MENU_PRESET" | cut -d: -f1)
    [ -n "$i" ] || { echo "no preset file named $MENU_PRESET" >&2; exit 1; }
    xdotool mousemove $((VX + 548)) $((VY - 18)) click 1; sleep 1.5        # Ardour's preset drop-down
    xdotool mousemove $((VX + 556)) $((VY + 4 + 18 * (i - 1))); sleep 0.5
    grab 1000x700+0+$((VY - 100)) "$OUT/menu-open.png" || true
    t0=$(date +%s)
    echo "+ $(date +%T) clicked \"$MENU_PRESET\" in Ardour's preset menu" >> "$OUT/commands.log"
    xdotool click 1
    state=frozen
    while [ $(( $(date +%s) - t0 )) -lt "$MENU_TIMEOUT" ]; do
        sleep 2
        g=$(gui_alive); e=$(engine_alive)
        echo "  +$(( $(date +%s) - t0 )) s: GUI repainting $g, engine $e"
        if [ "$g" = yes ] && [ "${e%%|*}" = yes ]; then state=answers; break; fi
        kill -0 "$ardour_pid" 2>/dev/null || { state=exited; break; }
    done
    grab 2200x1400+0+0 "$OUT/menu-after.png" || true
    if [ "$state" = frozen ] && command -v gdb > /dev/null; then   # where the GUI thread waits
        echo "  the GUI thread (gdb, thread 1):"
        timeout 120 gdb -p "$ardour_pid" -batch -ex "thread 1" -ex "bt 8" 2>/dev/null | grep -E '^#[0-9]' | sort -u -k1,1 | cut -c1-160 | sed 's/^/    /' || true
    fi
    if [ "$state" = answers ]; then
        sv=$(save_session)
        n=$(cut -f1 "$OUT/lib/expected.tsv" | grep -nxF "$MENU_PRESET" | cut -d: -f1)
        echo "  saved in $sv s: $($PY "$OUT/lib/state.py" "$sess" wc VST3 "$OUT/lib/expected.tsv" $((n - 1)))"
    fi
    echo "RESULT Ardour's own preset menu: $state ($(( $(date +%s) - t0 )) s after the choice)"
    cleanup_ardour
fi
echo
echo "Commands: $OUT/commands.log; logs, sessions, bar pictures and exports under $OUT"
