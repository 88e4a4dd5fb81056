#!/usr/bin/env bash
# Checks Whirlcut's timing, and the LV2's saved settings around bypass, in a real host:
# Debian's Ardour 7, headless (ardour7-lua = luasession, Ardour's "None (Dummy)" backend).
# By hand only: CI does not need it. Installs ardour, sox and python3 through apt-get when
# they are missing (scripts/ensure-packages.sh) and downloads nothing else.
#
#   scripts/ardour-check.sh                 # the bundles of build/ (VST3 and LV2)
#   OLD_VST3=/path/Whirlcut.vst3 scripts/ardour-check.sh   # also an older VST3, for comparison
#
#   NEW_VST3, NEW_LV2  bundles to check (default: build/Whirlcut_artefacts/Release/...)
#   OLD_VST3, OLD_LV2  optional older bundles, measured the same way
#   OUT                work folder (default: /tmp/ardour-check); emptied first
#
# What it does, for each set of bundles (copied to OUT first, so a rebuild meanwhile does not
# matter; each set gets its own Ardour config and plug-in cache, pointed at by VST3_PATH and
# LV2_PATH):
#  1. A Lua script makes a 48 kHz session at 93 BPM (4/4) with two stereo tracks, "VST3" and
#     "LV2", each with Whirlcut set to Speed "1/4" and Refresh "1 BAR" (the VST3's parameters
#     by name, normalised: index/19; the LV2's are patch properties, which Ardour's Lua reaches
#     as automation controls of type PluginPropertyAutomation named "property-<URI>:speed").
#     Ardour's Lua has no file import without the GUI, so a whole-file region of a 1 kHz tone
#     (sox) is then written into the session file (python3) on both tracks at 0.
#  2. Lua exports (Session:simple_export, 32-bit float WAV) each track alone (the other muted),
#     10 s from bar 1, from 0.25 s and from bar 2.37 (1.37 bars in), one export per run.
#  3. The slice starts are where the output leaves the plug-in's own "dry" output (outside the
#     slices that is a static soft clipper of the tone, so the reference is the median output
#     at each phase of the tone's 48-sample period); each is given against its bar line
#     (bar = 4*60/93 s = 123870.97 samples).
#  4. For the newest LV2 only: a setting (Speed 1/4 -> 1/8) is changed through Lua, as the
#     generic UI would, while the plug-in is (a) active, (b) bypassed by Ardour's enable(false),
#     which drives the LV2 lv2:enabled port, (c) deactivated (Processor::deactivate) and
#     (d) deactivated, changed, then activated again before the save, (e) on a track made
#     inactive (Route::set_active(false)). Each session is saved,
#     closed and loaded again; the Speed in the saved plug-in state is read, and the reloaded
#     session is exported to hear which slice length the plug-in really has.
#
# Reading it: a slice start is found to within a sample or two (the project's own renderer,
# which gives exact positions, reads +1 sample at every bar line). Ardour gives a VST3 its song
# position in whole ticks (1/1920 quarter, 16 samples at 93 BPM here), so a few samples either
# side of the bar line is the host's rounding. Ardour 7 sends an LV2 time:bar and time:barBeat
# but no time:beat, and JUCE 7.0.5's LV2 wrapper takes the song position from time:beat only,
# so there the LV2 has no position and counts its cycles from the start of play.
# ardour7-export is not used: it exports the session range of the whole mix, not one track.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

OUT=${OUT:-/tmp/ardour-check}
NEW_VST3=${NEW_VST3:-$repo/build/Whirlcut_artefacts/Release/VST3/Whirlcut.vst3}
NEW_LV2=${NEW_LV2:-$repo/build/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2}
OLD_VST3=${OLD_VST3:-}
OLD_LV2=${OLD_LV2:-}

bash "$repo/scripts/ensure-packages.sh" ardour sox python3
PY=/usr/bin/python3

VST3_UID=ABCDEF019182FAEB4B74726E576C6374
LV2_URI=https://kestrune.com/plugins/whirlcut
PRESET=5b0e7d2a-4f1e-4c55-9d7e-ac0ffee00001   # our float-WAV export preset, written below
SR=48000
BAR=123870.96774193548                        # samples per 4/4 bar at 93 BPM, 48 kHz
LEN=$((10 * SR))                              # length of each export

case "$OUT" in /|"") echo "refusing OUT=$OUT" >&2; exit 1 ;; esac
rm -rf "$OUT"
mkdir -p "$OUT/lib"

# ---------------------------------------------------------------- bundles (copied first)
copy_bundles() { # NAME VST3 LV2
    local d="$OUT/$1"
    mkdir -p "$d/vst3" "$d/lv2"
    if [ -n "$2" ]; then cp -a "$2" "$d/vst3/"; fi
    if [ -n "$3" ]; then cp -a "$3" "$d/lv2/"; fi
}
copy_bundles new "$NEW_VST3" "$NEW_LV2"
versions=(new)
if [ -n "$OLD_VST3$OLD_LV2" ]; then
    copy_bundles old "$OLD_VST3" "$OLD_LV2"
    versions+=(old)
fi

# ---------------------------------------------------------------- the tone: 20 s, 1 kHz, 0.5 peak
sox -n -r $SR -c 2 -b 32 -e floating-point "$OUT/tone.wav" synth 20 sine 1000 vol 0.5

# ---------------------------------------------------------------- Lua: make the session
cat > "$OUT/lib/create.lua" <<'EOF'
-- ardour7-lua create.lua DIR NAME VST3_UID|- LV2_URI|-
local dir, name, vuid, luri = arg[1], arg[2], arg[3], arg[4]
assert(create_session(dir, name, 48000), "cannot create session " .. dir)
local tm = Temporal.TempoMap.fetch_writable()           -- 93 BPM, 4/4 (the default meter)
tm:set_tempo(Temporal.Tempo(93, 93, 4), Temporal.timepos_t(0))
Temporal.TempoMap.update(tm)
tm = nil

local SPEED, REFRESH, NCHOICES = 13, 18, 20              -- "1/4", "1 BAR" in the 20 note values

local function find_param(proc, want)                    -- a port/VST3 parameter by its name
  local plug = proc:to_insert():plugin(0)
  for i = 0, plug:parameter_count() - 1 do
    if plug:parameter_label(i) == want then return i end
  end
end
local function find_prop(proc, want)                     -- an LV2 patch property by its name
  local a = proc:to_automatable()
  for p in a:all_automatable_params():iter() do
    local ac = a:automation_control(p, false)
    if not ac:isnil() and string.match(ac:name(), ":" .. want .. "$") then return ac end
  end
end

local function add_track(tname, uid, ptype)
  local r = Session:new_audio_track(2, 2, nil, 1, tname, ARDOUR.PresentationInfo.max_order,
                                    ARDOUR.TrackMode.Normal, true):front()
  local proc = ARDOUR.LuaAPI.new_plugin(Session, uid, ptype, "")
  assert(not proc:isnil(), "plug-in not found: " .. uid)
  assert(r:add_processor_by_index(proc, 0, nil, true) == 0)
  if ptype == ARDOUR.PluginType.VST3 then
    local sp, rf = find_param(proc, "Speed"), find_param(proc, "Refresh")
    assert(sp and rf, "VST3 parameters Speed/Refresh not found")
    ARDOUR.LuaAPI.set_processor_param(proc, sp, SPEED / (NCHOICES - 1))
    ARDOUR.LuaAPI.set_processor_param(proc, rf, REFRESH / (NCHOICES - 1))
  else
    local sp, rf = find_prop(proc, "speed"), find_prop(proc, "refresh")
    assert(sp and rf, "LV2 properties speed/refresh not found")
    sp:set_value(SPEED, PBD.GroupControlDisposition.NoGroup)
    rf:set_value(REFRESH, PBD.GroupControlDisposition.NoGroup)
  end
  print("TRACK", tname, proc:name(), ptype)
end
if vuid ~= "-" then add_track("VST3", vuid, ARDOUR.PluginType.VST3) end
if luri ~= "-" then add_track("LV2", luri, ARDOUR.PluginType.LV2) end
ARDOUR.LuaAPI.usleep(500000)   -- process cycles, so the LV2's patch:Set messages reach run()
Session:save_state("", false, false, false, false, false)
print("TEMPO", Temporal.TempoMap.read():quarters_per_minute_at(Temporal.timepos_t(0)))
EOF

# ---------------------------------------------------------------- Lua: export tracks alone
cat > "$OUT/lib/export.lua" <<'EOF'
-- ardour7-lua export.lua DIR NAME OUTDIR PRESET_UUID ACTIVATE(0|1) JOB...
--   JOB = TRACK:START_SAMPLE:NSAMPLES:LABEL  (the other tracks are muted for it)
local dir, name, outdir, preset, activate = arg[1], arg[2], arg[3], arg[4], arg[5]
assert(load_session(dir, name), "cannot load session " .. dir)
ARDOUR.LuaAPI.usleep(300000)
if activate == "1" then   -- undo a bypass or deactivation that the session was saved with
  for r in Session:get_routes():iter() do
    if not r:active() then print("TRACK-INACTIVE", r:name()); r:set_active(true, nil) end
    local i = 0
    while not r:nth_plugin(i):isnil() do
      local pi = r:nth_plugin(i):to_insert()
      print("PLUGIN", r:name(), "active", pi:active(), "enabled", pi:enabled())
      pi:activate(); pi:enable(true)
      i = i + 1
    end
  end
end
local i = 6
while arg[i] do
  local track, start, len, label = string.match(arg[i], "^([^:]+):(%d+):(%d+):(.+)$")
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
  e:set_range(tonumber(start), tonumber(start) + tonumber(len))
  print("EXPORT", label, track, start, len, e:run_export())
  i = i + 1
end
EOF

# ---------------------------------------------------------------- Lua: change a setting around bypass
cat > "$OUT/lib/bypass.lua" <<'EOF'
-- ardour7-lua bypass.lua DIR NAME MODE SPEED_INDEX
--   MODE: active | enable-off (PluginInsert::enable(false): Ardour's bypass, the lv2:enabled port)
--         | deactivate (Processor::deactivate) | deactivate-reactivate
--         | route-inactive (the track made inactive: Route::set_active(false))
local dir, name, mode, speed = arg[1], arg[2], arg[3], tonumber(arg[4])
assert(load_session(dir, name), "cannot load session " .. dir)
ARDOUR.LuaAPI.usleep(300000)
local r = Session:route_by_name("LV2")
local proc = r:nth_plugin(0)
local pi = proc:to_insert()
print("BYPASS-PORT", "enabled", pi:enabled(), "active", pi:active())
if mode == "enable-off" then pi:enable(false) end
if mode == "deactivate" or mode == "deactivate-reactivate" then pi:deactivate() end
if mode == "route-inactive" then r:set_active(false, nil) end
ARDOUR.LuaAPI.usleep(300000)
print("BEFORE", mode, "enabled", pi:enabled(), "active", pi:active(), "track active", r:active())
local a = proc:to_automatable()
local ac
for p in a:all_automatable_params():iter() do
  local c = a:automation_control(p, false)
  if not c:isnil() and string.match(c:name(), ":speed$") then ac = c end
end
ac:set_value(speed, PBD.GroupControlDisposition.NoGroup)  -- as the generic UI's control does
ARDOUR.LuaAPI.usleep(500000)
if mode == "deactivate-reactivate" then pi:activate(); ARDOUR.LuaAPI.usleep(500000) end
print("SAVE", mode, "speed control", ac:get_value(), "enabled", pi:enabled(), "active", pi:active())
Session:save_state("", false, false, false, false, false)
EOF

# ---------------------------------------------------------------- python: read the saved plug-in state
cat > "$OUT/lib/state.py" <<'EOF'
# state.py SESSION_DIR SNAPSHOT: Speed/Refresh as saved (LV2: the plug-in's own state in
# plugins/*/state*/state.ttl, JUCE's base64; VST3: the <chunk> in the session file), and the
# LV2 insert's active flag and enabled port as saved.
import sys, re, glob, os, base64
T = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def juce_b64(s):                       # juce::MemoryBlock::fromBase64Encoding
    size, data = s.split(".", 1)
    v = 0
    for i, c in enumerate(data):
        v |= T.index(c) << (6 * i)
    return (v & ((1 << (8 * int(size))) - 1)).to_bytes(int(size), "little")
def params(blob):
    return {k.decode(): v.decode() for k, v in re.findall(rb'<PARAM id="([a-z]+)" value="([^"]+)"', blob)}
d, name = sys.argv[1], sys.argv[2]
xml = open(os.path.join(d, name + ".ardour")).read()
for m in re.finditer(r'<Processor id="(\d+)" name="Whirlcut" active="(\d)"[^>]*type="(lv2|vst3)"', xml):
    pid, active, kind = m.groups()
    if kind == "lv2":
        files = sorted(glob.glob(os.path.join(d, "plugins", pid, "state*", "state.ttl")), key=os.path.getmtime)
        st = re.search(r'StateString> "([^"]+)"', open(files[-1]).read()).group(1)
        p = params(juce_b64(st))
        body = xml[m.end():xml.find("</Processor>", m.end())]
        en = re.search(r'<Port symbol="enabled" value="([^"]+)"', body)
        print("LV2  active=%s enabled-port=%s state-dir=%s speed=%s refresh=%s" % (active, en.group(1) if en else "?",
              os.path.basename(os.path.dirname(files[-1])), p.get("speed"), p.get("refresh")))
    else:
        body = xml[m.end():xml.find("</Processor>", m.end())]
        ch = re.search(r"<chunk>([^<]+)</chunk>", body)
        p = params(base64.b64decode(ch.group(1))) if ch else {}
        print("VST3 active=%s speed=%s refresh=%s" % (active, p.get("speed"), p.get("refresh")))
EOF

# ---------------------------------------------------------------- python: find the slices
cat > "$OUT/lib/analyse.py" <<'EOF'
# analyse.py SUMMARY_TSV LABEL=OUT.wav@START_SAMPLE ...
# A slice starts where the output leaves the plug-in's own dry output by more than 1e-5
# (after at least 20 ms within it). Outside the slices the plug-in is a static soft clipper
# of the 1 kHz tone, whose period is exactly 48 samples, so the dry reference is the median
# of the output at each of the 48 phases (the slices take a quarter of the time).
import sys, subprocess, array
SR, BPM, THR, QUIET, P = 48000, 93.0, 1e-5, int(0.020 * 48000), 48
BAR = 4 * 60.0 / BPM * SR
def ch0(path):
    raw = subprocess.check_output(["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-", "remix", "1"])
    a = array.array("f"); a.frombytes(raw); return a
summary = open(sys.argv[1], "a")
for entry in sys.argv[2:]:
    label, rest = entry.split("=", 1)
    path, s0 = rest.rsplit("@", 1); s0 = int(s0)
    out = ch0(path); n = len(out)
    tmpl = [0.0] * P
    for k in range(P):
        col = sorted(out[(k - s0) % P::P]); tmpl[k] = col[len(col) // 2]
    res = [abs(out[i] - tmpl[(s0 + i) % P]) for i in range(n)]
    events, i = [], 0
    while i < n:
        if res[i] > THR:
            j, last = i, i
            while j < n and j - last < QUIET:
                if res[j] > THR: last = j
                j += 1
            events.append((i, last)); i = j
        else:
            i += 1
    inside = bytearray(n)
    for a, b in events:
        inside[max(0, a - 480):min(n, b + 480)] = b"\x01" * (min(n, b + 480) - max(0, a - 480))
    floor = max((res[q] for q in range(n) if not inside[q]), default=0.0)
    print("\n== %s: export from session sample %d (%.4f s, bar %.4f); %d slices; largest residual outside them %.2g"
          % (label, s0, s0 / SR, s0 / BAR + 1, len(events), floor))
    print("  # | start in export (s) | session time (s) | bar      | off its bar line (ms) (samples) | slice (s) | to next (s)")
    for k, (a, b) in enumerate(events):
        ss = s0 + a; bars = ss / BAR; line = round(bars)
        off = ss - line * BAR
        nxt = "%.4f" % ((events[k + 1][0] - a) / SR) if k + 1 < len(events) else "-"
        print(" %2d | %19.4f | %16.4f | %8.4f | %+10.2f ms %+9.1f       | %9.4f | %s"
              % (k, a / SR, ss / SR, bars + 1, off / SR * 1000, off, (b - a + 1) / SR, nxt))
        summary.write("%s\t%d\t%d\t%.1f\t%d\t%d\n" % (label, k, ss, off, line + 1, b - a + 1))
EOF

# ---------------------------------------------------------------- run one set of bundles
ardour_env() { # NAME: an Ardour config and plug-in cache of its own, and the search paths
    export XDG_CONFIG_HOME="$OUT/$1/config" XDG_CACHE_HOME="$OUT/$1/cache"
    export VST3_PATH="$OUT/$1/vst3" LV2_PATH="$OUT/$1/lv2:/usr/lib/lv2"
    mkdir -p "$XDG_CONFIG_HOME/ardour7/export"
    # a 32-bit float WAV export at the session rate, no normalising, no dither
    sed -e 's/20b4ab09-6452-4cb3-bd66-b921cdbd2942/7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d4/' \
        -e 's/name="BWAV 32float Export"/name="ardour-check float"/' -e 's/analyse="[a-z]*"/analyse="false"/' \
        -e 's/"broadcast-info" value="true"/"broadcast-info" value="false"/' \
        "/usr/share/ardour7/export/BWAV 32float Export.format" > "$XDG_CONFIG_HOME/ardour7/export/ardour-check.format"
    cat > "$XDG_CONFIG_HOME/ardour7/export/ardour-check.preset" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<ExportPreset id="$PRESET" name="ardour-check float">
  <ExportFormat id="7a1c0e3e-0c1d-4c2b-9f6e-a1c0e3e0c1d4"/>
  <ExportFilename><Folder relative="1" path="export"/><Field name="timespan" enabled="1"/></ExportFilename>
</ExportPreset>
EOF
    # Ardour without its GUI reads VST3 plug-ins from its cache only: index the bundle
    if [ -d "$VST3_PATH/Whirlcut.vst3" ]; then
        LD_LIBRARY_PATH=/usr/lib/ardour7 /usr/lib/ardour7/ardour-vst3-scanner -f -q "$VST3_PATH/Whirlcut.vst3"
    fi
}

# ardour7-lua, its output kept. Ardour 7.3's luasession often dies on its way out after an
# export (heap corruption reported by glibc in ExportProfileManager's destructor, also with no
# plug-in in the session), and then loses the end of its printed output: the exit is noted,
# not fatal, and each export is checked by its file instead.
lua() { # LOG SCRIPT ARGS...
    local log=$1; shift
    echo "+ ardour7-lua $*" >> "$OUT/commands.log"
    local rc=0
    timeout 300 ardour7-lua "$@" > "$log" 2>&1 || rc=$?
    grep -E '^(TRACK|TEMPO|EXPORT|PLUGIN|BYPASS-PORT|BEFORE|SAVE|Error|\[ERROR\])' "$log" || true
    if [ $rc -ne 0 ]; then echo "   (ardour7-lua exited $rc: $(grep -v -E '^(lua/|Butler)' "$log" | tail -1))"; fi
}

check_export() { # WAV: the export must be complete (the crash on the way out comes after it)
    local want=$(( ${2:-$LEN} ))
    local got; got=$(soxi -s "$1" 2>/dev/null || echo 0)
    if [ "$got" -ne "$want" ]; then echo "export $1: $got samples, not $want" >&2; exit 1; fi
}

starts=(0 12000 $(awk -v b="$BAR" 'BEGIN { printf "%.0f", 1.37 * b }'))
start_names=(bar1 0.25s bar2.37)
summary="$OUT/slices.tsv"
: > "$summary"

for v in "${versions[@]}"; do
    echo "### $v bundles"
    ardour_env "$v"
    vuid=-; luri=-
    [ -d "$OUT/$v/vst3/Whirlcut.vst3" ] && vuid=$VST3_UID
    [ -d "$OUT/$v/lv2/Whirlcut.lv2" ] && luri=$LV2_URI
    sess="$OUT/$v/session"
    lua "$OUT/$v/create.log" "$OUT/lib/create.lua" "$sess" wc "$vuid" "$luri"
    $PY "$repo/scripts/ardour/inject.py" "$sess/wc.ardour" "$OUT/tone.wav"
    $PY "$OUT/lib/state.py" "$sess" wc
    jobs=(); specs=()
    for t in VST3 LV2; do
        [ "$t" = VST3 ] && [ "$vuid" = - ] && continue
        [ "$t" = LV2 ] && [ "$luri" = - ] && continue
        for k in "${!starts[@]}"; do
            label="$v-$t-${start_names[$k]}"
            jobs+=("$t:${starts[$k]}:$LEN:$label")
            specs+=("$label=$OUT/$v/export/$label.wav@${starts[$k]}")
        done
    done
    # One export per ardour7-lua run: Ardour 7.3's luasession corrupts its heap when one run does
    # several simple_export()s (seen with no plug-in in the session at all: aborts and
    # segfaults in malloc while the next ExportProfileManager loads its presets).
    for job in "${jobs[@]}"; do
        lua "$OUT/$v/export-${job##*:}.log" "$OUT/lib/export.lua" "$sess" wc "$OUT/$v/export" "$PRESET" 0 "$job"
        check_export "$OUT/$v/export/${job##*:}.wav"
    done
    $PY "$OUT/lib/analyse.py" "$summary" "${specs[@]}"
done

# ---------------------------------------------------------------- the LV2 and a change while bypassed
if [ -d "$OUT/new/lv2/Whirlcut.lv2" ]; then
    echo
    echo "### LV2: Speed 1/4 -> 1/8 changed through Lua, saved, reloaded"
    ardour_env new
    mkdir -p "$OUT/bypass"
    for mode in active enable-off deactivate deactivate-reactivate route-inactive; do
        sess="$OUT/bypass/$mode"
        echo "-- $mode"
        lua "$OUT/bypass/$mode-create.log" "$OUT/lib/create.lua" "$sess" wc - "$LV2_URI"
        $PY "$repo/scripts/ardour/inject.py" "$sess/wc.ardour" "$OUT/tone.wav"
        lua "$OUT/bypass/$mode-change.log" "$OUT/lib/bypass.lua" "$sess" wc "$mode" 10
        echo "   saved: $($PY "$OUT/lib/state.py" "$sess" wc)"
        # reload, undo the bypass, export: the slice length says which Speed the plug-in has
        lua "$OUT/bypass/$mode-reload.log" "$OUT/lib/export.lua" "$sess" wc "$OUT/bypass/export" "$PRESET" 1 \
            "LV2:0:$((6 * SR)):bypass-$mode"
        check_export "$OUT/bypass/export/bypass-$mode.wav" $((6 * SR))
        $PY "$OUT/lib/analyse.py" /dev/null "bypass-$mode=$OUT/bypass/export/bypass-$mode.wav@0" | sed -n '2p;4,5p'
    done
fi

# ---------------------------------------------------------------- summary
echo
echo "### Summary (slice starts against their bar lines; 1/4 note at 93 BPM = 0.6452 s = 30968 samples)"
$PY - "$summary" <<'EOF'
import sys, collections
SR = 48000
rows = [l.rstrip("\n").split("\t") for l in open(sys.argv[1]) if l.strip()]
by = collections.OrderedDict()
for label, k, ss, off, bar, ln in rows:
    by.setdefault(label, []).append((int(ss), float(off), int(bar), int(ln)))
starts = {"bar1": 0, "0.25s": 12000, "bar2.37": round(1.37 * 4 * 60 / 93 * SR)}
print("%-17s | %-11s | %-9s | %-9s | %-9s | %s" % ("export", "1st slice", "1st cycle", "later", "slice", "each slice start against its bar line, samples (bar)"))
print("%-17s | %-11s | %-9s | %-9s | %-9s |" % ("", "s in export", "s", "cycles s", "s"))
for label, ev in by.items():
    s0 = starts[label.rsplit("-", 1)[1]]
    gaps = [(b[0] - a[0]) / SR for a, b in zip(ev, ev[1:])]
    later = "%.4f" % (sum(gaps[1:]) / len(gaps[1:])) if len(gaps) > 1 else "-"
    print("%-17s | %-11.4f | %-9s | %-9s | %-9.4f | %s" % (label, (ev[0][0] - s0) / SR, "%.4f" % gaps[0] if gaps else "-",
          later, ev[0][3] / SR, "  ".join("%+.0f (%d)" % (o, b) for _, o, b, _ in ev)))
print("\nVST3 minus LV2 in the same session and export, each VST3 slice against the nearest LV2 slice (samples):")
for label, ev in by.items():
    if "-VST3-" in label and label.replace("-VST3-", "-LV2-") in by:
        other = [o[0] for o in by[label.replace("-VST3-", "-LV2-")]]
        def diff(a):
            d = a - min(other, key=lambda x: abs(x - a))
            return "%+d" % d if abs(d) < 61935 else "none"   # none within half a bar
        print("  %-15s %s" % (label.replace("-VST3", ""), "  ".join(diff(a[0]) for a in ev)))
EOF
echo
echo "Commands: $OUT/commands.log; logs, sessions and exports under $OUT"
