#!/usr/bin/perl
# ascii_captions.pl IN OUT: readies an English manual page for every terminal. The page names
# the window's captions in Chinese; man formats a page for an ASCII (or Latin-1) terminal when
# the locale says so (no locale, C), where troff has no glyph for them, warns, drops them, and
# man-db keeps that page in its cache for later readers. So each caption becomes a string that
# holds its glyphs where the output device has them and its pinyin where it has not:
#   .ie c \[u666E] .ds tv-putong-xiazai \[u666E]\[u901A]\[u4E0B]\[u8F7D]
#   .el .ds tv-putong-xiazai Putong\ xiazai
# and the caption in the text \*[tv-putong-xiazai]. A Chinese text that %pinyin does not
# hold stops the build: add it there. Any other letter beyond ASCII ("ö") falls back to its
# base letter where the device lacks it.
use strict;
use warnings;
use utf8;
use Unicode::Normalize qw(NFD);
binmode(STDERR, ":encoding(UTF-8)");

my ($in, $out) = @ARGV;
die "usage: ascii_captions.pl IN OUT\n" unless defined $out;

# The window's captions and the other Chinese texts of the English pages, longest first where
# one holds another.
my %pinyin = (
    '江苏电信下载' => 'Jiangsu dianxin xiazai',
    '普通下载' => 'Putong xiazai',
    '迅雷下载' => 'Xunlei xiazai',
    '快车下载' => 'Kuaiche xiazai',
    '旋风下载' => 'Xuanfeng xiazai',
    '网页地址' => 'Wangye dizhi',
    '解析' => 'Jiexi',
    '下载' => 'Xiazai',
    '宋体' => 'Songti',
    '链接' => 'Lianjie',
    '提取码' => 'Tiqu ma',
    '密码' => 'Mima',
    '访问码' => 'Fangwen ma',
);

open(my $src, '<:encoding(UTF-8)', $in) or die "cannot read $in: $!\n";
my @lines = <$src>;
close($src);

my $han = '[\x{3400}-\x{4DBF}\x{4E00}-\x{9FFF}\x{F900}-\x{FAFF}]+';
my %used;
for my $line (@lines) {
    next if $line =~ /^[.']\s*\\"/;    # comments stay as they are
    $line =~ s{($han)}{
        my $text = $1;
        die "$in: no pinyin for \"$text\": add it to ascii_captions.pl\n"
            unless exists $pinyin{$text};
        $used{$text} = 1;
        '\\*[' . Name($text) . ']';
    }ge;
}

sub Name {
    my $name = lc $pinyin{$_[0]};
    $name =~ tr/ /-/;
    return "tv-$name";
}

sub Escapes { return join('', map { sprintf('\\[u%04X]', ord) } split //, $_[0]); }

# The strings go right after the title line, before any text.
my @definitions;
my %letters;
for my $line (@lines) {
    $letters{$_} = 1 for grep { ord > 0x7F } split //, $line;
}
for my $letter (sort keys %letters) {
    (my $base = NFD($letter)) =~ s/\p{Mn}//g;
    die "$in: no ASCII form for \"$letter\"\n" unless $base =~ /^[\x20-\x7E]+$/;
    push @definitions, sprintf(".if !c \\[u%04X] .char \\[u%04X] %s\n", ord($letter),
                               ord($letter), $base);
}
for my $text (sort { Name($a) cmp Name($b) } keys %used) {
    my $first = sprintf('\\[u%04X]', ord($text));
    (my $ascii = $pinyin{$text}) =~ s/ /\\ /g;
    push @definitions, '.ie c ' . $first . ' .ds ' . Name($text) . ' ' . Escapes($text) . "\n",
        '.el .ds ' . Name($text) . ' ' . $ascii . "\n";
}
open(my $dst, '>:encoding(UTF-8)', $out) or die "cannot write $out: $!\n";
my $placed = 0;
for my $line (@lines) {
    print $dst $line;
    if (!$placed && $line =~ /^\.TH\b/) {
        print $dst @definitions;
        $placed = 1;
    }
}
close($dst) or die "cannot write $out: $!\n";
