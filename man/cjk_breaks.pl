#!/usr/bin/perl
# cjk_breaks.pl IN OUT: readies a translated manual page for roff, whose lines break only at
# spaces while Chinese has none between its words: a sentence would run past the page's edge
# ("can't break line"). So this
#  - puts the zero-width break point \: between two Chinese characters, after a closing mark
#    and before an opening one (never before a closing punctuation mark nor after an opening
#    one);
#  - left-aligns the page without hyphenation (.ad l, .nh, and the man macros' adjustment
#    string AD, which they restore after each tag): a line without spaces cannot be
#    stretched to the right margin ("cannot adjust line"), and the few Latin words are names
#    and commands;
#  - keeps a command or message set in bold or italics on one line: its spaces become
#    unbreakable (\ ), so that no line ends inside "tail -f links.log";
#  - keeps the source's lines within 80 bytes, as for the English pages, ending a line that
#    is cut between two Chinese characters with \c so that no space comes between them;
#  - drops white space at the ends of lines;
# all but in the NAME section, whose short line whatis and apropos read as it stands.
use strict;
use warnings;

my ($in, $out) = @ARGV;
die "usage: cjk_breaks.pl IN OUT\n" unless defined $out;
open(my $src, '<:encoding(UTF-8)', $in) or die "cannot read $in: $!\n";
open(my $dst, '>:encoding(UTF-8)', $out) or die "cannot write $out: $!\n";

my $ideograph = '\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}';
# After these a line may break: ideographs, and full-width closing and stop marks.
my $before = "[$ideograph\x{3001}\x{3002}\x{FF0C}\x{FF1B}\x{FF1A}\x{FF01}\x{FF1F}\x{FF09}"
           . "\x{201D}\x{2019}\x{300D}\x{300F}\x{300B}\x{3011}]";
# Before these a line may break: ideographs and full-width opening marks.
my $after = "[$ideograph\x{FF08}\x{201C}\x{2018}\x{300C}\x{300E}\x{300A}\x{3010}]";
my $width = 80;

sub Bytes {
    my $bytes = 0;
    for my $c (split //, $_[0]) {
        my $code = ord($c);
        $bytes += $code < 0x80 ? 1 : $code < 0x800 ? 2 : $code < 0x10000 ? 3 : 4;
    }
    return $bytes;
}

# A text line as lines of at most $width bytes where it has places to be cut: a space, which
# the line's end stands for, or a break point, after which \c joins the next line on.
sub Wrap {
    my ($line) = @_;
    my @pieces = split /(?<=\\:)|(?<!\\)(?= )/, $line;
    my @lines;
    my $current = '';
    for my $piece (@pieces) {
        if ($current ne '' && Bytes($current . $piece) > $width - 2) {
            push @lines, $current;
            $current = '';
            $piece =~ s/^ +//;
        }
        $current .= $piece;
    }
    push @lines, $current;
    for my $i (0 .. $#lines - 1) {
        $lines[$i] .= '\\c' if $lines[$i] =~ /\\:$/;
    }
    # A cut line must not start as a request.
    s/^(?=[.'])/\\&/ for @lines[1 .. $#lines];
    return join("\n", @lines) . "\n";
}

my $sections = 0;
while (my $line = <$src>) {
    chomp $line;
    $line =~ s/\s+$//;
    $sections++ if $line =~ /^\.SH\b/;
    if ($sections == 1 && $line !~ /^[.']/) {
        # The first section, NAME, stays as it is: whatis reads its one line as plain text.
        print $dst "$line\n";
    } elsif ($line =~ /^[.']/) {
        # Comments, the title line (whose fields roff shows as they are) and the headings
        # (short, and how whatis finds the NAME section) keep their text.
        $line =~ s/($before)(?=$after)/$1\\:/g unless $line =~ /^[.']\s*(\\"|TH\b|S[HS]\b)/;
        print $dst "$line\n";
        print $dst ".ds AD l\n.ad l\n.nh\n" if $line =~ /^\.TH\b/;
    } else {
        $line =~ s/($before)(?=$after)/$1\\:/g;
        # A span in bold or italics may follow Chinese text directly.
        $line =~ s/($before)(?=\\f[BI])/$1\\:/g;
        # In running text only (the synopsis, the second section, breaks where man breaks
        # it), and in Latin spans only: Chinese words set apart are no command.
        $line =~ s{(\\f[BI])((?:(?!\\f).)*?)(\\f[PR])}{ my ($on, $text, $off) = ($1, $2, $3);
                   $text =~ s/(?<=[^\\ ]) (?=[^ ])/\\ /g unless $text =~ /[$ideograph]/;
                   "$on$text$off" }ge if $sections > 2;
        print $dst Wrap($line);
    }
}
close($dst) or die "cannot write $out: $!\n";
