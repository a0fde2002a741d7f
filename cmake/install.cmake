# What `cmake --install` puts where (GNUInstallDirs). The CGI folder is a
# cache variable so that a distribution puts the programs where its web
# servers look: the Debian package sets it to lib/cgi-bin/quiz.
include(GNUInstallDirs)

set(QUIZ_CGI_DIR "${CMAKE_INSTALL_LIBEXECDIR}/quiz"
    CACHE STRING "Folder of the CGI program, quiz-fcgi and their template, under the prefix")
# The teachers' results page in a folder of its own, never the CGI folder: a
# students' location that serves that folder (or a catch-all /cgi-bin/) would run
# it, and nginx passes it a user that nobody checked.
set(QUIZ_RESULTS_DIR "${CMAKE_INSTALL_LIBEXECDIR}/quiz-results"
    CACHE STRING "Folder of the results page, under the prefix; served by its own URL alone")
set(QUIZ_SHARE_DIR "${CMAKE_INSTALL_DATADIR}/quiz")

# The programs and the template they read from their own folder.
install(TARGETS quiz RUNTIME DESTINATION ${QUIZ_CGI_DIR})
if(TARGET quiz-fcgi)
  install(TARGETS quiz-fcgi RUNTIME DESTINATION ${QUIZ_CGI_DIR})
endif()
install(FILES examples/c002.htm DESTINATION ${QUIZ_CGI_DIR})
# The teachers' results page, served behind a password at a URL of its own.
install(TARGETS quiz-results RUNTIME DESTINATION ${QUIZ_RESULTS_DIR})

# The teacher's tool and its manual page, in English and in French (man
# finds the French one under fr/ for a reader whose language is French).
install(TARGETS quiz-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES report/cli/quiz-report.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES report/cli/quiz-report.fr.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/fr/man1
        RENAME quiz-report.1)
# The administrator's tool for the logs themselves (a student's lines
# erased), POSIX only.
if(TARGET quiz-log)
  install(TARGETS quiz-log RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
  install(FILES quiz_log/quiz-log.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endif()

# The sample quiz: the form a web server serves, and the template again as
# a model to copy from.
install(FILES examples/index.html examples/c002.htm DESTINATION ${QUIZ_SHARE_DIR}/www)

# The deployment snippets, read by an administrator, never run from there.
install(DIRECTORY deploy/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/deploy
        USE_SOURCE_PERMISSIONS)
install(FILES README.md LICENSE CHANGELOG.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
