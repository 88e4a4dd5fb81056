#!/usr/bin/env bash
# Checks Whirlcut's bars in Debian's Qtractor 0.9.31 (LV2 only): JACK's dummy driver, Qtractor
# under Xvfb driven with xdotool, a stand-in for the ALSA sequencer preloaded into it (this machine
# has no /dev/snd/seq; scripts/qtractor/seqstub.c, compiled here at run time). By hand only: CI
# does not need it. Installs its Debian packages through scripts/ensure-packages.sh and downloads
# nothing else.
#
#   scripts/qtractor-check.sh
#
#   NEW_LV2   the bundle to check (default: build/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2)
#   OUT       work folder (default: /tmp/qtractor-check); emptied first
#   METERS    beats a bar, one session each (default "4 3"), at 93 BPM
#   PERIODS   JACK periods (default "256 1024 2048")
#   GUI       1 (default): also save the 4/4 session from Qtractor's menu, reopen it, open
#             Qtractor's generic controls of the plug-in and take a screenshot (OUT/gui-*.png)
#   LIVE      1: also record each session live (jack_rec on Qtractor:Master/out_1..2 while
#             jack_transport starts JACK's transport from frame 0; Qtractor follows it, its
#             transport mode "Full"); default 0. SECONDS_REC (22) long, TRIES (3) tries while JACK
#             reports xruns during the recording (a run with xruns is not valid: a late cycle
#             drops or repeats a period). RT=1 runs JACK in realtime mode (default --no-realtime).
#             Qtractor fades its output in over the first period after the transport starts.
#
# The session (written here as a Qtractor session file): 48 kHz, 93 BPM, one audio track with a
# 1 kHz stereo tone of 0.5 peak from the song's start and Whirlcut on it, Speed 1/4 and Refresh
# 1 BAR (the other eight parameters at their defaults). The values go in as the plug-in's own
# LV2 state (its StateString key, in Qtractor's <configs>): Qtractor keeps no control-port
# values for a plug-in whose parameters are LV2 patch properties.
#
# Qtractor's command line has no export: each session is exported through its menus (Track >
# Export Tracks > Audio..., the whole session, 32-bit float), in JACK's freewheel mode. Frame 0
# is the export's first sample; the analysis finds it again from the tone's phase and prints it.
#
# What it prints, per export: each slice start against the nearest bar line in samples (a slice
# start is where the output leaves the plug-in's dry output, the median output at each phase of
# the tone, as scripts/ardour-bars-check.sh finds it; the bar lines at 93 BPM from frame 0, the
# tempo map having no change), bars without a slice, slices off the grid, and the largest step
# between output samples against the tone's own.
set -euo pipefail
repo=$(cd "$(dirname "$0")/.." && pwd)

OUT=${OUT:-/tmp/qtractor-check}
NEW_LV2=${NEW_LV2:-$repo/build/Whirlcut_artefacts/Release/LV2/Whirlcut.lv2}
METERS=${METERS:-4 3}
PERIODS=${PERIODS:-256 1024 2048}
SECONDS_REC=${SECONDS_REC:-22}
GUI=${GUI:-1}
RT=${RT:-0}
TRIES=${TRIES:-3}
LIVE=${LIVE:-0}
BPM=93
SR=48000
SERVER=whirlcut-qtractor-check
DISP=${DISP:-:71}
URI=https://kestrune.com/plugins/whirlcut

bash "$repo/scripts/ensure-packages.sh" qtractor jackd2 xvfb xdotool imagemagick sox python3 gcc libc6-dev

case "$OUT" in /|"") echo "refusing OUT=$OUT" >&2; exit 1 ;; esac
rm -rf "$OUT"
mkdir -p "$OUT/lv2" "$OUT/home/.config/rncbc.org" "$OUT/run" "$OUT/lib"
chmod 700 "$OUT/run"
cp -a "$NEW_LV2" "$OUT/lv2/"
gcc -shared -fPIC -O2 -Wall -o "$OUT/lib/seqstub.so" "$repo/scripts/qtractor/seqstub.c"
sox -n -r $SR -c 2 -b 32 -e floating-point "$OUT/tone.wav" synth 40 sine 1000 vol 0.5

export JACK_DEFAULT_SERVER=$SERVER HOME="$OUT/home" XDG_RUNTIME_DIR="$OUT/run" LV2_PATH="$OUT/lv2" DISPLAY=$DISP
cat > "$OUT/home/.config/rncbc.org/Qtractor.conf" <<'EOF'
[AutoSave]
Enabled=false

[Options]
Display\StdoutCapture=false
Transport\TransportMode=3
Transport\Metronome=false
Audio\Metronome=false
Audio\MasterAutoConnect=false
Midi\Metronome=false

[Plugins]
OpenEditor=false
EOF

# ---------------------------------------------------------------- the plug-in's state
# JUCE's LV2 state: the plug-in's parameters as XML in JUCE's binary form (magic "VC2!", size,
# text) written with JUCE's own base-64 alphabet, "SIZE.DIGITS".
cat > "$OUT/lib/state.py" <<'EOF'
import sys, struct, base64, zlib, re
CH = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+"
def encode(data):
    bits, out = len(data) * 8, []
    for pos in range(0, bits, 6):
        v = 0
        for b in range(6):
            if pos + b < bits and data[(pos + b) // 8] >> ((pos + b) % 8) & 1: v |= 1 << b
        out.append(CH[v])
    return "%d.%s" % (len(data), "".join(out))
def decode(s):
    n, body = s.split(".", 1); n = int(n); out = bytearray(n)
    for i, c in enumerate(body):
        v = CH.index(c)
        for b in range(6):
            p = i * 6 + b
            if v >> b & 1 and p < n * 8: out[p // 8] |= 1 << (p % 8)
    magic, size = struct.unpack("<II", out[:8])
    assert magic == 0x21324356, "not JUCE's binary XML"
    return out[8:8 + size].rstrip(b"\0").decode()
if sys.argv[1] == "make":                     # make id=value ...
    vals = dict(a.split("=") for a in sys.argv[2:])
    xml = '<?xml version="1.0" encoding="UTF-8"?>\n\n<PARAMETERS>' + "".join(
        '<PARAM id="%s" value="%s"/>' % (k, vals[k]) for k in sorted(vals)) + "</PARAMETERS>\n"
    b = xml.encode() + b"\0"
    print(encode(struct.pack("<II", 0x21324356, len(b)) + b))
else:                                         # show SESSION.qtr: the values a saved session holds
    text = open(sys.argv[2]).read()
    found = False
    for attrs, val in re.findall(r'<config ([^>]*)>([^<]*)</config>', text):
        a = dict(re.findall(r'(\w+)="([^"]*)"', attrs))
        if a.get("key", "").endswith("#key") and a.get("type"):  # Qtractor's own: qCompress'd Turtle, base 64
            raw = base64.b64decode("".join(val.split())); val = zlib.decompress(raw[4:]).decode()
            print("   Qtractor's saved state (Turtle):", " ".join(val.split())[:400])
        for s in re.findall(r'(\d+\.[.A-Za-z0-9+]+)', val):
            try: xml = decode(s)
            except Exception: continue
            found = True
            for k, v in re.findall(r'<PARAM id="([^"]+)" value="([^"]+)"/>', xml): print("   saved %-8s %s" % (k, v))
    if not found: print("   no plug-in state found in", sys.argv[2])
EOF
STATE=$(python3 "$OUT/lib/state.py" make on=1.0 speed=13.0 refresh=18.0 depth=100.0 shape=50.0 \
        offset=0.0 slice=0.0 input=0.0 mix=100.0 output=0.0)

session() { # BEATS_A_BAR FILE
    cat > "$2" <<EOF
<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE qtractorSession>
<session name="whirlcut-$1" version="0.9.31">
 <properties>
  <directory>$OUT</directory>
  <sample-rate>$SR</sample-rate>
  <tempo>$BPM</tempo>
  <ticks-per-beat>960</ticks-per-beat>
  <beats-per-bar>$1</beats-per-bar>
  <beat-divisor>2</beat-divisor>
 </properties>
 <tracks>
  <track name="LV2" type="audio">
   <properties><input-bus>Master</input-bus><output-bus>Master</output-bus></properties>
   <state><mute>0</mute><solo>0</solo><record>0</record><monitor>0</monitor><gain>1</gain><panning>0</panning></state>
   <plugins>
    <plugin type="LV2">
     <filename>$URI</filename>
     <index>0</index>
     <label>Whirlcut</label>
     <activated>1</activated>
     <configs><config key="$URI:StateString">$STATE</config></configs>
     <params />
    </plugin>
   </plugins>
   <clips>
    <clip name="tone">
     <properties><start>0</start><offset>0</offset><length>$((40 * SR))</length><gain>1</gain><fade-in>0</fade-in><fade-out>0</fade-out></properties>
     <audio-clip><filename>$OUT/tone.wav</filename><time-stretch>1</time-stretch><pitch-shift>1</pitch-shift></audio-clip>
    </clip>
   </clips>
  </track>
 </tracks>
</session>
EOF
}

# ---------------------------------------------------------------- analysis
cat > "$OUT/lib/analyse.py" <<'EOF'
# analyse.py BEATS_A_BAR BPM LABEL=FILE ...
import sys, subprocess, array, math
SR, THR, QUIET, P = 48000, 1e-5, int(0.020 * 48000), 48
bpb, bpm = int(sys.argv[1]), float(sys.argv[2])
barlen = bpb * 60.0 / bpm * SR
for entry in sys.argv[3:]:
    label, path = entry.split("=", 1)
    raw = subprocess.check_output(["sox", "-V1", path, "-t", "raw", "-e", "floating-point", "-b", "32", "-c", "1", "-", "remix", "1"])
    a = array.array("f"); a.frombytes(raw)
    nz = next((i for i in range(len(a)) if a[i] != 0), None)
    if nz is None:
        print("== %s: silent" % label); continue
    # Qtractor fades its output in over the first period after the start, so the first sample
    # heard is not the song's frame 0. The tone is sin(2 pi 1000 t) from frame 0: its phase in
    # the dry stretch of bar 1 after the first slice (40000..80000 samples in) gives frame 0
    # modulo the tone's period, and frame 0 is the last such sample at or before the first one heard.
    I = sum(a[i] * math.sin(2 * math.pi * i / P) for i in range(nz + 40000, nz + 80000))
    Q = sum(a[i] * math.cos(2 * math.pi * i / P) for i in range(nz + 40000, nz + 80000))
    ph = (math.atan2(-Q, I) / (2 * math.pi) * P) % P
    on = nz - int(round(nz - ph)) % P
    end = len(a)
    while end > on and abs(a[end - 1]) < 1e-4: end -= 1
    out = a[on:end]; n = len(out)
    tmpl = []
    for k in range(P):
        col = sorted(out[k::P]); tmpl.append(col[len(col) // 2])
    res = [abs(out[i] - tmpl[i % P]) for i in range(n)]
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
    own = max(abs(tmpl[k] - tmpl[k - 1]) for k in range(P))
    steps = [abs(out[i] - out[i - 1]) for i in range(1, n)]
    big = max(range(len(steps)), key=lambda i: steps[i]) + 1
    bars = [round(k * barlen) for k in range(int((n - 1) // barlen) + 1)]
    print("\n== %s: frame 0 at recorded sample %d (tone phase %.2f of %d; first sample heard %d); %d samples (%.2f bars of %d/4 at %g BPM); %d slices, %d bar lines"
          % (label, on, ph, P, nz, n, n / barlen, bpb, bpm, len(ev), len(bars)))
    print("   largest step %.5f at song sample %d; the tone's own %.5f (ratio %.2f)"
          % (steps[big - 1], big, own, steps[big - 1] / own))
    print("   bar | bar line | slice start | vs bar line | slice length")
    offs, seen, off_grid = [], {}, []
    for a0, b0 in ev:
        k = min(range(len(bars)), key=lambda k: abs(bars[k] - a0))
        d, length = a0 - bars[k], b0 - a0 + 1
        if a0 < 5000 and length < 5000:
            note = "  Qtractor's fade-in at the start, not a slice"
        elif b0 >= n - 10 and length <= 4200:
            note = "  Qtractor's fade-out at the end, not a slice"
        elif abs(d) <= 2000:
            seen[k] = seen.get(k, 0) + 1; offs.append(d); note = ""
        else:
            off_grid.append((k + 1, d)); note = "  OFF THE GRID"
            for m in range(len(bars)):                # a slice on the grid that this one runs into
                if a0 + 2000 < bars[m] < b0 and abs(b0 - bars[m] - 30965) <= 2000:
                    seen[m] = seen.get(m, 0) + 1
                    note += "; runs into bar %d's slice (its start not seen)" % (m + 1)
        print("   %3d | %8d | %11d | %+11d | %d%s" % (k + 1, bars[k], a0, d, length, note))
    full = [k for k in range(len(bars)) if bars[k] + 31000 <= n]   # bars whose slice fits
    missing = [k + 1 for k in full if k not in seen]
    extra = sum(c - 1 for c in seen.values()) + len(off_grid)
    print("   SUMMARY %s: slice starts %s against their bar lines (bars 1..%d); missing bars %s; extra %d%s; largest step ratio %.2f"
          % (label, ("%+d..%+d" % (min(offs), max(offs))) if offs else "-", full[-1] + 1 if full else 0,
             missing or "none", extra, (" (bar, offset: %s)" % off_grid) if off_grid else "", steps[big - 1] / own))
EOF

# ---------------------------------------------------------------- running
pids=()
stop_all() { # the last started first (Qtractor before its JACK server); SIGKILL after 5 s
    local i p
    for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
        p=${pids[i]}
        kill "$p" 2>/dev/null || continue
        for _ in $(seq 25); do kill -0 "$p" 2>/dev/null || break; sleep 0.2; done
        kill -9 "$p" 2>/dev/null || true
        wait "$p" 2>/dev/null || true
    done
    pids=()
}
trap 'stop_all; [ -n "${XVFB:-}" ] && kill $XVFB 2>/dev/null || true' EXIT

Xvfb "$DISP" -screen 0 1600x1000x24 -nolisten tcp > "$OUT/xvfb.log" 2>&1 &
XVFB=$!
sleep 1
cp "$OUT/home/.config/rncbc.org/Qtractor.conf" "$OUT/lib/Qtractor.conf"

start_host() { # PERIOD SESSION LOG
    cp "$OUT/lib/Qtractor.conf" "$OUT/home/.config/rncbc.org/Qtractor.conf"   # the first start's layout
    rt=--no-realtime; [ "$RT" = 1 ] && rt=--realtime
    jackd -n "$SERVER" $rt -d dummy -r $SR -p "$1" > "$3.jackd" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do jack_lsp > /dev/null 2>&1 && break; sleep 0.2; done
    LD_PRELOAD="$OUT/lib/seqstub.so" qtractor "$2" > "$3.qtractor" 2>&1 &
    pids+=($!)
    for _ in $(seq 100); do jack_lsp 2>/dev/null | grep -qx 'Qtractor:Master/out_2' && break; sleep 0.2; done
    jack_lsp | grep -qx 'Qtractor:Master/out_2' || { echo "Qtractor's master outputs did not appear (see $3.*)" >&2; exit 1; }
    sleep 3
}
transport() { printf '%s\n' "$@" | jack_transport > /dev/null 2>&1 || true; }
windows() { xdotool search --onlyvisible --name . getwindowname %@ 2>/dev/null || true; }
# The points below were read off screenshots with Qtractor's main window at (0, 20); they are
# moved by where the main window is now (main_window sets OX, OY).
OX=0; OY=20
main_window() {
    local w
    w=$(xdotool search --onlyvisible --name '[.]qtr' | head -1)
    eval "$(xdotool getwindowgeometry --shell "$w")"
    OX=$X; OY=$Y
}
at() { xdotool mousemove $(($1 + OX)) $(($2 + OY - 20)); }
click() { at "$1" "$2"; sleep 0.4; xdotool click 1; sleep "${3:-0.6}"; }

# Qtractor's windows as it lays them out on Xvfb's 1600x1000 screen with no window manager.
# Track > Export Tracks > Audio... opens "Export Audio Tracks" (range: the session, 0 to the
# clip's end; file: SESSIONDIR/<name>-export-N.wav); there the Master output is picked, the
# sample format set to "Float 32-Bit", and OK pressed. Qtractor exports in JACK's freewheel
# mode, with the server's period as its block size, so no xrun can touch an export.
export_audio() { # WAV LOG
    local before
    before=$(find "$OUT" -maxdepth 1 -name '*-export-*.wav' | wc -l)
    main_window
    click 98 28; at 146 369; sleep 0.8; at 400 369; sleep 0.4
    xdotool click 1; sleep 2
    windows | grep -q 'Export Audio Tracks' || { echo "no export dialog (see $2-*.png)" >&2; import -window root "$2-noexport.png"; return 1; }
    click 547 324        # Outputs: Master
    click 457 270        # Sample format
    click 447 336        # Float 32-Bit
    import -window root "$2-export-dialog.png"
    click 579 522 1      # OK
    for _ in $(seq 120); do
        windows | grep -q 'Export Audio Tracks' || break
        sleep 0.5
    done
    sleep 1
    local f
    f=$(find "$OUT" -maxdepth 1 -name '*-export-*.wav' -printf '%T@ %p\n' | sort -n | tail -1 | cut -d' ' -f2-)
    [ -n "$f" ] && [ "$(find "$OUT" -maxdepth 1 -name '*-export-*.wav' | wc -l)" -gt "$before" ] || { echo "no export written" >&2; return 1; }
    cp "$f" "$1"          # the session lists the export among its files: it stays where it is
}

for m in $METERS; do
    session "$m" "$OUT/whirlcut-$m.qtr"
    for p in $PERIODS; do
        name="$m-4-p$p-export"
        start_host "$p" "$OUT/whirlcut-$m.qtr" "$OUT/$name"
        export_audio "$OUT/$name.wav" "$OUT/$name"
        stop_all
        echo; echo "## $name: Qtractor's export of the session, period $p"
        python3 "$OUT/lib/analyse.py" "$m" $BPM "$name=$OUT/$name.wav" | tee "$OUT/$name.txt"
        [ "$LIVE" = 1 ] || continue
        for try in $(seq "$TRIES"); do
            name="$m-4-p$p-live$try"
            start_host "$p" "$OUT/whirlcut-$m.qtr" "$OUT/$name"
            jack_rec -f "$OUT/$name.wav" -d "$SECONDS_REC" -b 32 Qtractor:Master/out_1 Qtractor:Master/out_2 > "$OUT/$name.jackrec" 2>&1 &
            rec=$!
            sleep 1
            x0=$(grep -c XRun "$OUT/$name.jackd" || true)
            transport play
            wait $rec || true
            x1=$(grep -c XRun "$OUT/$name.jackd" || true)
            transport stop
            stop_all
            # JACK's messages about late cycles while the transport rolled and jack_rec recorded
            # (a late cycle drops or repeats a period, which no timing of the plug-in explains)
            echo; echo "## $name: live, $((x1 - x0)) xrun messages from JACK while recording ($x0 before)"
            python3 "$OUT/lib/analyse.py" "$m" $BPM "$name=$OUT/$name.wav" | tee "$OUT/$name.txt"
            [ $((x1 - x0)) -eq 0 ] && break
            echo "   (not valid: xruns while recording; tried $try of $TRIES)"
        done
    done
done

# ---------------------------------------------------------------- save, reopen, look
# File > Save As... proposes a new file beside the session (Save is greyed out until the session
# changes; an export marks it changed). Its Save button is pressed; the saved file's plug-in
# state is decoded and printed. The saved file is then opened in a fresh Qtractor, and a double
# click on "Whirlcut" in the track's plug-in list opens Qtractor's generic form of the plug-in
# (OpenEditor=false); a screenshot of it is taken and the form's window title printed.
if [ "$GUI" = 1 ]; then
    s="$OUT/whirlcut-4.qtr"
    session 4 "$s"
    start_host 1024 "$s" "$OUT/gui-save"
    export_audio "$OUT/gui-save-export.wav" "$OUT/gui-save"
    click 20 28; click 62 141 2               # File > Save As...
    windows | grep -q 'Save Session' || { echo "no save dialog" >&2; import -window root "$OUT/gui-nosave.png"; exit 1; }
    import -window root "$OUT/gui-1-save-dialog.png"
    click 761 516 3                          # Save
    stop_all
    saved=$(ls -t "$OUT"/*.qtr | head -1)
    [ "$saved" != "$s" ] || { echo "Qtractor saved no new session file" >&2; exit 1; }
    echo; echo "== save and reopen: Qtractor saved $saved (File > Save As...); the plug-in state in it:"
    python3 "$OUT/lib/state.py" show "$saved"
    start_host 1024 "$saved" "$OUT/gui-reopen"
    main_window
    at 178 199; sleep 0.4; xdotool click --repeat 2 --delay 80 1; sleep 3   # "Whirlcut"
    import -window root "$OUT/gui-2-reopened-form.png"
    echo "   windows open after the double click:"; windows | sed 's/^/     /'
    for f in $(xdotool search --name 'Whirlcut - LV2' 2>/dev/null); do xdotool windowunmap "$f"; done
    export_audio "$OUT/gui-reopened-export.wav" "$OUT/gui-reopen" || true
    stop_all
    python3 "$OUT/lib/analyse.py" 4 $BPM "reopened=$OUT/gui-reopened-export.wav" | grep -E '^== |SUMMARY'
    echo "   screenshots: $OUT/gui-1-save-dialog.png, $OUT/gui-2-reopened-form.png"
fi
