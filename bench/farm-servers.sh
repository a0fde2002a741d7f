# shellcheck shell=bash disable=SC2154 # the variables are the sourcing script's
# The farm part of scripts/bench-servers (--farm), read by it once its
# helpers are defined: nginx_conf, start_nginx, spawn_fcgi, make_group,
# start_in, cpu_ns, wait_for, the load client at $work/http_load.
#
#   host1, host2  each nginx + 2 quiz-fcgi workers (spawn-fcgi), a visit log
#                 of its own, a cgroup of its own
#   lb1           HAProxy with deploy/farm/haproxy.cfg, host1 alone behind it
#   lb2           the same with host1 and host2
#   lbka          lb1 without http-server-close: connections to the host kept
#                 open, to show what a new connection per request costs
# and the runs, interleaved round after round:
#   one  the client straight to host1's nginx
#   lb1, lb2, lbka  the client to that balancer.
# A run's server CPU is that of every group it goes through; the
# balancer's own share is its group's alone.

farm_runs=(one lb1 lb2 lbka)
quiz_path=/quiz/cgi-bin/quiz.cgi
mkdir -p "$work/www/quiz/cgi-bin"
install -m 644 deploy/farm/health "$work/www/quiz/cgi-bin/health"
for group in host1 host2 lb1 lb2 lbka; do
    mkdir -p "$work/$group/tmp" "$work/$group/log"
    # The log made here and handed to the workers' user: a run empties it
    # and keeps its owner.
    : >"$work/$group/log/memo.txt"
    chown -R www-data:www-data "$work/$group/log"
    chmod 755 "$work/$group"
done

# A host: the health file served from the program's folder, the quiz URL
# answered by the workers, as deploy/nginx-fastcgi.conf + farm-host.conf.
for host in host1 host2; do
    nginx_conf "$host" "location = /quiz/cgi-bin/health { }
        location = $quiz_path { $(fastcgi_to "$work/$host/fcgi.sock" "$work/fcgi/quiz-fcgi") }"
    start_nginx "$host"
    spawn_fcgi "$host" 2
done

# The balancers: deploy/farm/haproxy.cfg itself, its addresses moved onto
# this machine's ports and its admin socket into the work folder, no
# syslog.
declare -A lb_port
for lb in lb1 lb2 lbka; do
    lb_port[$lb]=$(free_port)
    sed -E -e "s|^(\s*)bind :80\b|\1bind 127.0.0.1:${lb_port[$lb]}|" \
        -e "s|10\.0\.0\.11:80\b|127.0.0.1:${port[host1]}|" \
        -e "s|10\.0\.0\.12:80\b|127.0.0.1:${port[host2]}|" \
        -e "s|/run/haproxy/admin.sock|$work/$lb/admin.sock|" \
        -e '/^\s*log \/dev\/log/d' \
        deploy/farm/haproxy.cfg >"$work/$lb/haproxy.cfg"
    [[ $lb == lb2 ]] || sed -i '/^\s*server host2 /d' "$work/$lb/haproxy.cfg"
    [[ $lb != lbka ]] || sed -i '/^\s*option http-server-close/d' "$work/$lb/haproxy.cfg"
    grep -q "server host1 127.0.0.1:${port[host1]}" "$work/$lb/haproxy.cfg" ||
        { echo "bench-servers: deploy/farm/haproxy.cfg has no host1 at 10.0.0.11:80" >&2; exit 1; }
    haproxy -c -q -f "$work/$lb/haproxy.cfg" ||
        { echo "bench-servers: haproxy rejects $work/$lb/haproxy.cfg" >&2; exit 1; }
    make_group "$lb"
    start_in "$lb" "${clean_env[@]}" haproxy -db -f "$work/$lb/haproxy.cfg" \
        >>"$work/$lb/error.log" 2>&1
done
for host in host1 host2; do
    wait_for "listening ${port[$host]}" "nginx ($host)"
    wait_for "[[ -S $work/$host/fcgi.sock ]]" "the workers of $host"
done
# Every host of a balancer passing its health checks.
all_up() { # balancer, hosts
    local states
    states=$(python3 - "$work/$1/admin.sock" <<'EOF'
import socket, sys
s = socket.socket(socket.AF_UNIX)
s.connect(sys.argv[1])
s.sendall(b"show stat\n")
data = b""
while chunk := s.recv(65536):
    data += chunk
lines = data.decode().lstrip("# ").splitlines()
status = lines[0].split(",").index("status")
print(" ".join(f.split(",")[status] for f in lines[1:] if f.startswith("quiz,host")))
EOF
) || return 1
    [[ $states == "$2" ]]
}
wait_for "[[ -S $work/lb1/admin.sock ]] && all_up lb1 UP" "HAProxy (lb1) with host1 up"
wait_for "[[ -S $work/lb2/admin.sock ]] && all_up lb2 'UP UP'" "HAProxy (lb2) with both hosts up"
wait_for "[[ -S $work/lbka/admin.sock ]] && all_up lbka UP" "HAProxy (lbka) with host1 up"

declare -A run_port=([one]=${port[host1]} [lb1]=${lb_port[lb1]} [lb2]=${lb_port[lb2]}
    [lbka]=${lb_port[lbka]})
declare -A run_groups=([one]="host1" [lb1]="lb1 host1" [lb2]="lb2 host1 host2"
    [lbka]="lbka host1")
groups_cpu() { # group...: their CPU time in ns, summed
    local group sum=0
    for group; do sum=$((sum + $(cpu_ns "$group_prefix-$group"))); done
    echo "$sum"
}
# One load run: the client's figures, the CPU of the run's groups and of its
# balancer alone.
farm_load() { # run, requests, name
    local run=$1 arguments before after lb_before=0 lb_after=0 group
    # Not "groups": the script's cleanup reads that array, and may run
    # from in here.
    # shellcheck disable=SC2206 # the groups are words
    local through=(${run_groups[$run]})
    arguments=(--port "${run_port[$run]}" --path "$quiz_path" --requests "$2" --clients "$clients"
        --quiz "$3")
    for group in "${through[@]}"; do
        [[ $group == lb* ]] && continue
        : >"$work/$group/log/memo.txt"
        arguments+=(--log "$work/$group/log/memo.txt")
    done
    before=$(groups_cpu "${through[@]}")
    [[ $run == one ]] || lb_before=$(groups_cpu "$run")
    if ! "$work/http_load" "${arguments[@]}" >"$work/client.out" 2>"$work/client.err"; then
        echo "bench-servers: farm run $run, $3 failed:" >&2
        cat "$work/client.out" "$work/client.err" >&2
        tail -n 10 "$work"/{host1,host2,lb1,lb2}/error.log >&2 2>/dev/null || true
        exit 1
    fi
    after=$(groups_cpu "${through[@]}")
    [[ $run == one ]] || lb_after=$(groups_cpu "$run")
    echo "$(cat "$work/client.out") server_cpu_ns=$((after - before))" \
        "balancer_cpu_ns=$((lb_after - lb_before))"
}

say ""
say "== The farm: $rounds rounds, $clients keep-alive clients on 127.0.0.1, $persistent requests" \
    "per run and round"
say "   $(haproxy -v | head -n 1 | cut -d' ' -f1-3), nginx $(nginx -v 2>&1 | sed 's|.*/||')" \
    "with $nginx_workers worker(s) per host, 2 quiz-fcgi workers per host"
say "   machine: $(nproc) cores shared by the client, the balancer and every host;" \
    "load $(cut -d' ' -f1-3 /proc/loadavg) at the start"
for run in "${farm_runs[@]}"; do
    farm_load "$run" $((persistent / 10)) warm >/dev/null
done
results=$work/farm-results.txt
: >"$results"
for round in $(seq "$rounds"); do
    count=${#farm_runs[@]}
    for k in $(seq 0 $((count - 1))); do
        run=${farm_runs[$(((k + round - 1) % count))]}
        line=$(farm_load "$run" "$persistent" "r$round")
        echo "$run $round $line" >>"$results"
        printf '   round %d %-5s %s\n' "$round" "$run" "$line" | tee -a "$report"
    done
done
say "   load $(cut -d' ' -f1-3 /proc/loadavg) at the end"

# Medians over the rounds; CPU per 1,000 requests in ms.
awk '
    function value(key,   i) { for (i = 3; i <= NF; i++) if (index($i, key "=") == 1)
        return substr($i, length(key) + 2) + 0 }
    { c = $1; n[c]++
      rps[c, n[c]] = value("rps"); p50[c, n[c]] = value("p50_ms"); p99[c, n[c]] = value("p99_ms")
      cpu[c, n[c]] = value("server_cpu_ns") / value("requests") / 1000
      lb[c, n[c]] = value("balancer_cpu_ns") / value("requests") / 1000 }
    function median(a, c, k,   v, i, j, t, m) {
        m = n[c]; for (i = 1; i <= m; i++) v[i] = a[c, i]
        for (i = 1; i <= m; i++) for (j = i + 1; j <= m; j++) if (v[j] < v[i]) { t = v[i]; v[i] = v[j]; v[j] = t }
        if (k == "min") return v[1]; if (k == "max") return v[m]
        return m % 2 ? v[(m + 1) / 2] : (v[m / 2] + v[m / 2 + 1]) / 2 }
    END { for (c in n) printf "%s %.1f %.1f %.1f %.3f %.3f %.4f %.4f\n", c,
        median(rps, c), median(rps, c, "min"), median(rps, c, "max"),
        median(p50, c), median(p99, c), median(cpu, c), median(lb, c) }
' "$results" >"$work/farm-summary.txt"
farm_field() { awk -v c="$1" -v k="$2" '$1 == c { print $k }' "$work/farm-summary.txt"; }
declare -A farm_label=([one]="one host, no balancer" [lb1]="HAProxy + one host"
    [lb2]="HAProxy + two hosts" [lbka]="HAProxy + one, kept-alive")
say ""
say "   run                         req/s [min-max]      p50 ms   p99 ms  server CPU ms/1000 req  of it HAProxy"
for run in "${farm_runs[@]}"; do
    printf -v row '   %-25s %8.0f [%.0f-%.0f] %9.2f %8.2f %14.1f %15.1f' "${farm_label[$run]}" \
        "$(farm_field "$run" 2)" "$(farm_field "$run" 3)" "$(farm_field "$run" 4)" \
        "$(farm_field "$run" 5)" "$(farm_field "$run" 6)" "$(farm_field "$run" 7)" \
        "$(farm_field "$run" 8)"
    say "$row"
done
say "   every run: each page carried its name and mark, each host's log one intact line per" \
    "submission it answered, every submission on exactly one host"
say "   HAProxy's cost per request over nginx alone: $(awk -v a="$(farm_field lb1 7)" \
    -v b="$(farm_field one 7)" 'BEGIN { printf "%.3f", (a - b) / 1000 }') ms of CPU" \
    "(balancer alone: $(awk -v a="$(farm_field lb1 8)" 'BEGIN { printf "%.3f", a / 1000 }') ms)"
