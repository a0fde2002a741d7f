<?php
// The same job as quiz.cgi, written the way a PHP developer would: log the
// visit, grade the answers, fill the page template. It exists only to be
// timed beside the program (scripts/bench-servers), so it follows the
// program on every well-formed submission (same log line, same marks, same
// page) and does not copy its edges: a bad escape here is decoded as PHP
// decodes it, where the program ends the run.

const QUESTION_COUNT = 13;
const FIRST_ANSWER = 5;
const TABLE_SIZE = 201;
const NO_ANSWER = " pas de r\xe9ponse.";
const LINE_END = "\n\r\r\n";

// Per question: the digits of the right answers, then of the wrong ones;
// any other digit scores nothing.
const ANSWER_KEY = [
    ['4', '123'], ['13', '24'], ['16', '2345'], ['25', '134678'], ['3', '1245'],
    ['3', '124'], ['2', '3'], ['2', '13'], ['24', '13'], ['35', '24'], ['2', '134'],
    ['3', '124'], ['4', '123'],
];
const MONTHS = ['Jan', "F\xe9v", 'Mar', 'Avr', 'Mai', 'Jun', 'Jul', "Ao\xfb", 'Sep', 'Oct',
                'Nov', "D\xe9c"];
const DAYS = ['Dim', 'Lun', 'Mar', 'Mer', 'Jeu', 'Ven', 'Sam'];

// The pairs in the order they were sent, names repeated (q2=a021&q2=a023):
// parse_str would keep only the last of them.
function split_query(string $query): array {
    $values = [];
    $at = 0;
    while (count($values) < TABLE_SIZE) {
        $equals = strpos($query, '=', $at);
        if ($equals === false) {
            break;
        }
        $amp = strpos($query, '&', $equals + 1);
        $raw = $amp === false ? substr($query, $equals + 1)
                              : substr($query, $equals + 1, $amp - $equals - 1);
        $value = urldecode($raw);
        $nul = strpos($value, "\0");
        $values[] = $nul === false ? $value : substr($value, 0, $nul);
        if ($amp === false) {
            break;
        }
        $at = $amp + 1;
    }
    return $values;
}

function csv_field(string $text): string {
    return '"' . str_replace('"', '""', $text) . '"';
}

function question_of(array $values, int $i): ?int {
    if (!isset($values[$i]) || strlen($values[$i]) < 3) {
        return null;
    }
    $text = ltrim(substr($values[$i], 1, 2), ' ');
    if ($text !== '' && $text[0] === '$' && ctype_xdigit(substr($text, 1))) {
        return hexdec(substr($text, 1));
    }
    return preg_match('/^[+-]?[0-9]+\z/', $text) ? (int) $text : -1;
}

function digit_of(string $value): string {
    return strlen($value) >= 4 ? $value[3] : '';
}

function points(int $question, string $digit): int {
    if ($question < 1 || $question > QUESTION_COUNT || strlen($digit) !== 1) {
        return 0;
    }
    [$right, $wrong] = ANSWER_KEY[$question - 1];
    if (strpos($right, $digit) !== false) {
        return 2;
    }
    return strpos($wrong, $digit) !== false ? -1 : 0;
}

function mark_text(int $mark): string {
    if ($mark < 100) {
        return $mark . '.0';
    }
    $digits = (string) $mark;
    $exponent = strlen($digits) - 1;
    $leading = (int) substr($digits, 0, 2) + ($digits[2] >= '5' ? 1 : 0);
    if ($leading === 100) {
        $leading = 10;
        $exponent++;
    }
    $text = (string) intdiv($leading, 10);
    if ($leading % 10 !== 0) {
        $text .= '.' . ($leading % 10);
    }
    return $text . 'E' . $exponent;
}

function escape(string $text): string {
    return strtr($text, ['&' => '&amp;', '<' => '&lt;', '>' => '&gt;', '"' => '&quot;',
                         "'" => '&#39;']);
}

$query = substr($_SERVER['QUERY_STRING'] ?? '', 0, 999);
$address = substr($_SERVER['REMOTE_ADDR'] ?? '', 0, 999);
$values = split_query($query);
$value = fn(int $i): string => $values[$i] ?? '';

// The visit line, appended whole under an exclusive lock.
$folder = $_SERVER['TMPDIR'] ?? '';
$log_path = ($folder !== '' && $folder[0] === '/') ? rtrim($folder, '/') . '/memo.txt'
                                                   : '/var/tmp/memo.txt';
$now = localtime(time(), true);
$date = sprintf('* %02d %s %04d (%s) %02d:%02d', $now['tm_mday'], MONTHS[$now['tm_mon']],
                $now['tm_year'] + 1900, DAYS[$now['tm_wday']], $now['tm_hour'], $now['tm_min']);
$fields = [csv_field($date), csv_field($address)];
foreach ($values as $v) {
    $fields[] = csv_field($v);
}
$log = @fopen($log_path, 'ab');
if ($log !== false) {
    flock($log, LOCK_EX);
    fwrite($log, implode(',', $fields) . "\r\n");
    flock($log, LOCK_UN);
    fclose($log);
}

// The texts for the sixteen markers, in page order.
$names = escape($value(2));
if ($value(3) !== '') {
    $names .= ' & ' . escape($value(3));
}
$texts = [$names, escape($value(4))];
$halves = 0;
$answers = [];
$cursor = FIRST_ANSWER;
for ($q = 1; $q < QUESTION_COUNT; $q++) {
    $listed = '';
    while (question_of($values, $cursor) === $q) {
        $digit = digit_of($values[$cursor]);
        $halves += points($q, $digit);
        $listed .= ($listed === '' ? ' [' : ' , [') . escape($digit) . ']';
        $cursor++;
    }
    $answers[] = $listed === '' ? NO_ANSWER : $listed;
}
if (question_of($values, $cursor) === QUESTION_COUNT) {
    $halves += points(QUESTION_COUNT, digit_of($values[$cursor]));
}
$answers[] = strlen($value($cursor)) >= 4 ? ' [' . escape(digit_of($value($cursor))) . ']'
                                          : NO_ANSWER;
$texts[] = mark_text($halves <= 0 ? 0 : intdiv(20 * $halves + 17, 34));
array_push($texts, ...$answers);

// The template: its header lines become the response's header, every other
// line ends LF CR CR LF, and each marker line takes the next text.
$template = @file_get_contents(__DIR__ . '/c002.htm');
if ($template === false) {
    echo 'Vous avez perdu', LINE_END;
    exit;
}
$eof = strpos($template, "\x1a");
if ($eof !== false) {
    $template = substr($template, 0, $eof);
}
$lines = preg_split('/\r\n?/', $template);
if (end($lines) === '') {
    array_pop($lines);
}
// Header lines count only when an empty line ends them.
$head = 0;
while ($head < count($lines) && preg_match("/^[!#$%&'*+\\-.^_`|~0-9A-Za-z]+:[^\\n]*\\z/", $lines[$head])) {
    $head++;
}
$line = 0;
if ($head > 0 && $head < count($lines) && $lines[$head] === '') {
    for (; $line < $head; $line++) {
        header($lines[$line]);
    }
    $line++;
}
$page = [];
if ($log === false) {
    $page[] = "  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n";
}
$next = 0;
for (; $line < count($lines); $line++) {
    $text = $lines[$line];
    $marker = $next < count($texts) ? strpos($text, '$$$$') : false;
    if ($marker !== false) {
        $text = substr($text, 0, $marker) . $texts[$next++] . substr($text, $marker + 4);
    }
    $page[] = $text . LINE_END;
}
echo implode('', $page);
