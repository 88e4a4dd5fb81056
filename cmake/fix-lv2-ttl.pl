#!/usr/bin/env perl
# Corrects what JUCE 7's LV2 wrapper writes into dsp.ttl, in place:
# - foaf:mbox is a mailto: URI (JUCE writes the bare address, which reads as a
#   relative file path);
# - the scale points of a choice parameter carry its own values (JUCE writes
#   them normalised to 0..1 while the parameter's range is its index range);
# and, in manifest.ttl beside it, drops the presets JUCE writes for the
# plug-in's programs ("Default" and the factory presets by program number):
# the factory presets are added with their full state after generation (see
# --presets), and "Default" is no preset a user saved.
#
# fix-lv2-ttl.pl --presets manifest.ttl PRESETS.ttl lists the presets of a
# Turtle file of the bundle (the factory presets, added after JUCE wrote the
# bundle) in its manifest, in place; the entries of an earlier run are replaced.
use strict;
use warnings;

if (@ARGV && $ARGV[0] eq '--presets') {
    my (undef, $manifest, $presets) = @ARGV;
    die "usage: fix-lv2-ttl.pl --presets manifest.ttl PRESETS.ttl\n" unless defined $presets;
    (my $dir = $manifest) =~ s{[^/]*$}{};
    open my $p, '<', "$dir$presets" or die "$dir$presets: $!\n";
    my $ttl = do { local $/; <$p> };
    close $p;
    # Each preset: its URI on a line of its own, then "a pset:Preset" and the
    # plug-in it applies to.
    my @entries;
    while ($ttl =~ m{^<([^>]+)>\s*\n\s*a pset:Preset ;\s*\n\s*lv2:appliesTo <([^>]+)>}mg) {
        push @entries, "<$1>\n\ta pset:Preset ;\n\tlv2:appliesTo <$2> ;\n\trdfs:seeAlso <$presets> .\n";
    }
    die "$presets holds no preset\n" unless @entries;

    open my $in, '<', $manifest or die "$manifest: $!\n";
    my $text = do { local $/; <$in> };
    close $in;
    my $mark = "# Presets of $presets, listed after generation.\n";
    $text =~ s/\n*\Q$mark\E.*\z/\n/s;
    $text .= "\n$mark" . join ("\n", @entries);
    open my $out, '>', $manifest or die "$manifest: $!\n";
    print $out $text;
    close $out;
    exit 0;
}

my $file = shift or die "usage: fix-lv2-ttl.pl dsp.ttl\n";

# JUCE's program presets: a preset whose state is only the program number.
(my $manifest = $file) =~ s{[^/]*$}{manifest.ttl};
if (open my $m, '<', $manifest) {
    my $text = do { local $/; <$m> };
    close $m;
    my $count = $text =~ s{^<[^>\n]+>\n\ta pset:Preset ;\n(?:\t[^\n]*\n)*?\tstate:state \[ <[^>]+:Program> "\d+"\^\^xsd:int ; \] \.\n\n?}{}mg;
    if ($count) {
        open my $out, '>', $manifest or die "$manifest: $!\n";
        print $out $text;
        close $out;
    }
}
open my $in, '<', $file or die "$file: $!\n";
my @lines = <$in>;
close $in;

my $mark = "# Scale points and maker address corrected after generation.\n";
exit 0 if grep { $_ eq $mark } @lines;
unshift @lines, $mark;

my ($min, $max, $enumeration);
for (@lines) {
    s{foaf:mbox <(?!mailto:)([^>]+)>}{foaf:mbox <mailto:$1>};

    ($min, $max, $enumeration) = (undef, undef, 0) if /^\S/;    # a new subject
    $enumeration = 1 if /lv2:enumeration/;
    $min = $1 if /lv2:minimum\s+(-?[\d.e+-]+)/;
    $max = $1 if /lv2:maximum\s+(-?[\d.e+-]+)/;

    if (/^(\s*rdf:value\s+)(-?[\d.e+-]+)(\s*;.*)$/s && $enumeration && defined $min && defined $max && $max - $min > 1) {
        # A choice's values are whole numbers.
        $_ = $1 . sprintf ('%.0f', $min + $2 * ($max - $min)) . $3;
    }
}

open my $out, '>', $file or die "$file: $!\n";
print $out @lines;
close $out;
