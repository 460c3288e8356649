// Time of the calling thread as the scheduler counts it (Linux /proc/thread-self/schedstat):
// time on a CPU and time spent ready but waiting for one. On a busy shared machine the wall
// time of a run is mostly that wait; wall − wait is what the same run takes on an idle one.
#pragma once

#include <QElapsedTimer>
#include <QFile>
#include <QList>

struct TMedidaTempo {
  struct TLeitura {
    qint64 Parede = 0, Cpu = 0, Fila = 0; // nanoseconds
  };
  QElapsedTimer Relogio;
  TLeitura Inicio;

  static TLeitura Agora(const QElapsedTimer &aRelogio) {
    TLeitura l;
    l.Parede = aRelogio.isValid() ? aRelogio.nsecsElapsed() : 0;
    QFile f(QStringLiteral("/proc/thread-self/schedstat"));
    if (f.open(QIODevice::ReadOnly)) {
      const QList<QByteArray> campos = f.readAll().simplified().split(' ');
      if (campos.size() >= 2) {
        l.Cpu = campos[0].toLongLong();
        l.Fila = campos[1].toLongLong();
      }
    }
    return l;
  }
  void doInicia() {
    Relogio.start();
    Inicio = Agora(Relogio);
  }
  // Milliseconds since doInicia: wall, on CPU, waiting for a CPU, and wall without that wait.
  struct TParcial {
    double Parede, Cpu, Fila, SemFila;
  };
  TParcial Parcial() const {
    const TLeitura a = Agora(Relogio);
    const double parede = (a.Parede - Inicio.Parede) / 1e6, cpu = (a.Cpu - Inicio.Cpu) / 1e6,
                 fila = (a.Fila - Inicio.Fila) / 1e6;
    return {parede, cpu, fila, parede - fila};
  }
};
