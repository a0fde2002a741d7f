# The deployment examples name the layout of a build from source: the form in
# /srv/quiz, the programs and their template in /srv/quiz/cgi-bin. The package
# puts the programs in /usr/lib/cgi-bin/quiz and the form in /usr/share/quiz/www,
# two folders that are no longer parent and child, so each server's mapping of
# /quiz/cgi-bin/ is spelt out.

# nginx: the form.
s|root /srv;|alias /usr/share/quiz/www/;|

# lighttpd: the more specific prefix first.
s|alias.url += ( "/quiz/" => "/srv/quiz/" )|alias.url += ( "/quiz/cgi-bin/" => "/usr/lib/cgi-bin/quiz/", "/quiz/" => "/usr/share/quiz/www/" )|

# The results page: a folder of its own, which no students' location and no catch-all
# /cgi-bin/ reaches, from source as in the package.
s|/srv/quiz-results/|/usr/lib/quiz/results/|g

# Everything else: programs, template, working folders, the form.
s|/srv/quiz/cgi-bin|/usr/lib/cgi-bin/quiz|g
s|/srv/quiz|/usr/share/quiz/www|g
