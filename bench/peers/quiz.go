// The same job as quiz.cgi, written the way a careful Go developer would,
// with the standard library only: an HTTP server (net/http) that logs the
// visit, grades the answers and fills the page template, meant to sit
// behind nginx with a kept proxy_pass upstream. It exists only to be timed
// beside the program (scripts/bench-servers), so it follows the program on
// every well-formed submission (same log line, same marks, same page), as
// the PHP peer does, and does not copy its edges.
//
//	quiz-go -listen 127.0.0.1:PORT -template DIR/c002.htm -log DIR/memo.txt
//
// Like the program, it reads the template for every request and appends
// the visit line under an exclusive lock (flock) on the log, opened for
// that request. The client's address is nginx's X-Real-IP header.
package main

import (
	"bytes"
	"flag"
	"fmt"
	"log"
	"net/http"
	"os"
	"regexp"
	"strconv"
	"strings"
	"syscall"
	"time"
)

const (
	questionCount = 13
	firstAnswer   = 5
	tableSize     = 201
	noAnswer      = " pas de r\xe9ponse."
	lineEnd       = "\n\r\r\n"
	logErrorLine  = "  <BLINK><B> Erreur d'ouverture du fichier</B></BLINK> <BR>\r\n\r\n"
)

// Per question: the digits of the right answers, then of the wrong ones;
// any other digit scores nothing.
var answerKey = [questionCount][2]string{
	{"4", "123"}, {"13", "24"}, {"16", "2345"}, {"25", "134678"}, {"3", "1245"},
	{"3", "124"}, {"2", "3"}, {"2", "13"}, {"24", "13"}, {"35", "24"}, {"2", "134"},
	{"3", "124"}, {"4", "123"},
}
var months = [12]string{"Jan", "F\xe9v", "Mar", "Avr", "Mai", "Jun", "Jul", "Ao\xfb", "Sep",
	"Oct", "Nov", "D\xe9c"}
var days = [7]string{"Dim", "Lun", "Mar", "Mer", "Jeu", "Ven", "Sam"}

var headerLine = regexp.MustCompile("^[!#$%&'*+\\-.^_`|~0-9A-Za-z]+:[^\\n]*$")
var decimal = regexp.MustCompile(`^[+-]?[0-9]+$`)
var escaper = strings.NewReplacer("&", "&amp;", "<", "&lt;", ">", "&gt;", `"`, "&quot;",
	"'", "&#39;")

func hexValue(c byte) int {
	switch {
	case c >= '0' && c <= '9':
		return int(c - '0')
	case c >= 'a' && c <= 'f':
		return int(c-'a') + 10
	case c >= 'A' && c <= 'F':
		return int(c-'A') + 10
	}
	return -1
}

// Form decoding: '+' is a space, %XX a byte, a % without two hex digits
// stays as it is.
func urlDecode(raw string) string {
	var out strings.Builder
	out.Grow(len(raw))
	for i := 0; i < len(raw); i++ {
		c := raw[i]
		if c == '+' {
			out.WriteByte(' ')
		} else if c == '%' && i+2 < len(raw) && hexValue(raw[i+1]) >= 0 &&
			hexValue(raw[i+2]) >= 0 {
			out.WriteByte(byte(hexValue(raw[i+1])<<4 | hexValue(raw[i+2])))
			i += 2
		} else {
			out.WriteByte(c)
		}
	}
	return out.String()
}

// The values in the order they were sent, names repeated (q2=a021&q2=a023).
func splitQuery(query string) []string {
	var values []string
	at := 0
	for len(values) < tableSize {
		equals := strings.IndexByte(query[at:], '=')
		if equals < 0 {
			break
		}
		equals += at
		amp := strings.IndexByte(query[equals+1:], '&')
		var raw string
		if amp < 0 {
			raw = query[equals+1:]
		} else {
			amp += equals + 1
			raw = query[equals+1 : amp]
		}
		value := urlDecode(raw)
		if nul := strings.IndexByte(value, 0); nul >= 0 {
			value = value[:nul]
		}
		values = append(values, value)
		if amp < 0 {
			break
		}
		at = amp + 1
	}
	return values
}

func csvField(text string) string {
	return `"` + strings.ReplaceAll(text, `"`, `""`) + `"`
}

// The question a value answers: -1 when its number does not read, 0 (no
// question) when the value is too short.
func questionOf(values []string, i int) int {
	if i >= len(values) || len(values[i]) < 3 {
		return 0
	}
	text := strings.TrimLeft(values[i][1:3], " ")
	if len(text) > 1 && text[0] == '$' {
		if n, err := strconv.ParseUint(text[1:], 16, 32); err == nil {
			return int(n)
		}
	}
	if decimal.MatchString(text) {
		n, _ := strconv.Atoi(text)
		return n
	}
	return -1
}

func digitOf(value string) string {
	if len(value) >= 4 {
		return value[3:4]
	}
	return ""
}

func points(question int, digit string) int {
	if question < 1 || question > questionCount || len(digit) != 1 {
		return 0
	}
	if strings.Contains(answerKey[question-1][0], digit) {
		return 2
	}
	if strings.Contains(answerKey[question-1][1], digit) {
		return -1
	}
	return 0
}

func markText(mark int) string {
	if mark < 100 {
		return strconv.Itoa(mark) + ".0"
	}
	digits := strconv.Itoa(mark)
	exponent := len(digits) - 1
	leading, _ := strconv.Atoi(digits[:2])
	if digits[2] >= '5' {
		leading++
	}
	if leading == 100 {
		leading = 10
		exponent++
	}
	text := strconv.Itoa(leading / 10)
	if leading%10 != 0 {
		text += "." + strconv.Itoa(leading%10)
	}
	return text + "E" + strconv.Itoa(exponent)
}

// Appends the line whole under an exclusive lock; false when the log
// cannot be opened.
func appendVisit(path, line string) bool {
	file, err := os.OpenFile(path, os.O_WRONLY|os.O_APPEND|os.O_CREATE, 0o640)
	if err != nil {
		return false
	}
	defer file.Close()
	if syscall.Flock(int(file.Fd()), syscall.LOCK_EX) == nil {
		defer syscall.Flock(int(file.Fd()), syscall.LOCK_UN)
	}
	_, _ = file.WriteString(line)
	return true
}

// The texts for the sixteen markers, in page order.
func markerTexts(values []string) []string {
	value := func(i int) string {
		if i < len(values) {
			return values[i]
		}
		return ""
	}
	names := escaper.Replace(value(2))
	if value(3) != "" {
		names += " & " + escaper.Replace(value(3))
	}
	texts := []string{names, escaper.Replace(value(4))}
	halves := 0
	answers := make([]string, 0, questionCount)
	cursor := firstAnswer
	for q := 1; q < questionCount; q++ {
		listed := ""
		for questionOf(values, cursor) == q {
			digit := digitOf(values[cursor])
			halves += points(q, digit)
			if listed == "" {
				listed = " ["
			} else {
				listed += " , ["
			}
			listed += escaper.Replace(digit) + "]"
			cursor++
		}
		if listed == "" {
			listed = noAnswer
		}
		answers = append(answers, listed)
	}
	if questionOf(values, cursor) == questionCount {
		halves += points(questionCount, digitOf(values[cursor]))
	}
	if len(value(cursor)) >= 4 {
		answers = append(answers, " ["+escaper.Replace(digitOf(value(cursor)))+"]")
	} else {
		answers = append(answers, noAnswer)
	}
	mark := 0
	if halves > 0 {
		mark = (20*halves + 17) / 34
	}
	texts = append(texts, markText(mark))
	return append(texts, answers...)
}

// The template's lines: ended by CR LF or a lone CR, cut at an end-of-file
// byte.
func templateLines(template string) []string {
	if eof := strings.IndexByte(template, 0x1a); eof >= 0 {
		template = template[:eof]
	}
	lines := strings.Split(strings.ReplaceAll(template, "\r\n", "\r"), "\r")
	if len(lines) > 0 && lines[len(lines)-1] == "" {
		lines = lines[:len(lines)-1]
	}
	return lines
}

type quiz struct {
	templatePath string
	logPath      string
}

func (q *quiz) ServeHTTP(w http.ResponseWriter, r *http.Request) {
	query := r.URL.RawQuery
	if len(query) > 999 {
		query = query[:999]
	}
	address := r.Header.Get("X-Real-IP")
	if len(address) > 999 {
		address = address[:999]
	}
	values := splitQuery(query)

	now := time.Now()
	date := fmt.Sprintf("* %02d %s %04d (%s) %02d:%02d", now.Day(), months[now.Month()-1],
		now.Year(), days[now.Weekday()], now.Hour(), now.Minute())
	var line strings.Builder
	line.WriteString(csvField(date))
	line.WriteString(",")
	line.WriteString(csvField(address))
	for _, v := range values {
		line.WriteString(",")
		line.WriteString(csvField(v))
	}
	line.WriteString("\r\n")
	logged := appendVisit(q.logPath, line.String())

	texts := markerTexts(values)
	content, err := os.ReadFile(q.templatePath)
	var page bytes.Buffer
	if err != nil {
		page.WriteString("Vous avez perdu" + lineEnd)
	} else {
		lines := templateLines(string(content))
		head := 0
		for head < len(lines) && headerLine.MatchString(lines[head]) {
			head++
		}
		at := 0
		if head > 0 && head < len(lines) && lines[head] == "" {
			for ; at < head; at++ {
				name, value, _ := strings.Cut(lines[at], ":")
				w.Header().Set(name, strings.TrimSpace(value))
			}
			at++
		}
		if !logged {
			page.WriteString(logErrorLine)
		}
		next := 0
		for ; at < len(lines); at++ {
			text := lines[at]
			if next < len(texts) {
				if marker := strings.Index(text, "$$$$"); marker >= 0 {
					text = text[:marker] + texts[next] + text[marker+4:]
					next++
				}
			}
			page.WriteString(text)
			page.WriteString(lineEnd)
		}
	}
	w.Header().Set("Content-Length", strconv.Itoa(page.Len()))
	_, _ = w.Write(page.Bytes())
}

func main() {
	listen := flag.String("listen", "127.0.0.1:8081", "address to listen on")
	template := flag.String("template", "c002.htm", "the page template")
	logPath := flag.String("log", "/var/tmp/memo.txt", "the visit log")
	flag.Parse()
	server := &http.Server{
		Addr:              *listen,
		Handler:           &quiz{templatePath: *template, logPath: *logPath},
		ReadHeaderTimeout: 10 * time.Second,
		IdleTimeout:       5 * time.Minute,
	}
	log.Fatal(server.ListenAndServe())
}
