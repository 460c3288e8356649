/*
 * Builds one TRegistroCadastro for each register by binding its callbacks to static service calls,
 * and keeps the entries in a map under their names. A factory starts from Base, which fills in the
 * table, the key and the two loaders, then adds what differs: list columns, search, defaults, save
 * and delete. The VELARIX_CADASTRO lines at the end run the factories during static
 * initialisation, so the table is filled before a command looks a name up. Novo and Preparar may
 * stay empty, because the save tests them first; Listar, Gravar and Excluir are called untested
 * and must be set.
 */
#include "cli/Cadastro.Registros.h"

#include "cli/Comando.h"
#include "core/Helper.Excecao.h"
#include "db/Tabela.Memoria.h"
#include "registers/Service.Cfop.h"
#include "registers/Service.Cliente.h"
#include "registers/Service.Emissor.h"
#include "registers/Service.MensagemRodape.h"
#include "registers/Service.NaturezaOperacao.h"
#include "registers/Service.Transportadora.h"
#include "registers/Service.UnidadeMedida.h"

#include <QFile>
#include <map>

namespace {
// A function-local static is built at its first use, so registrations made by other files' static
// initialisers work in whatever order those files are initialised. The map also keeps its entries
// at fixed addresses, which the pointers given out by doLocalizar depend on.
std::map<QString, TRegistroCadastro> &Tabela() {
  static std::map<QString, TRegistroCadastro> t;
  return t;
}

TRegistroCadastro Base(const QString &aNome, const QString &aTabela, const QString &aChave, TRegraChave aRegra) {
  TRegistroCadastro r;
  r.Nome = aNome;
  r.Tabela = aTabela;
  r.Chave = aChave;
  r.Regra = aRegra;
  // Table and key are captured by value: the loaders are stored in the map and run long after this
  // call has returned.
  r.CarregaCampos = [aTabela, aChave](TTabelaMemoria *c) { TServiceCadastro::doCarregaCampos(aTabela, aChave, c); };
  r.CarregaPorChave = [aTabela, aChave](const QVariant &k, TTabelaMemoria *c) {
    TServiceCadastro::doCarregaPorChave(aTabela, aChave, k, c);
  };
  return r;
}

TRegistroCadastro Emitente() {
  // Under a rule other than rcDigitada a save refuses a key that is not in the table, and a new
  // row does not take its key from the file.
  TRegistroCadastro r = Base("emitente", TServiceEmissor::TABELA, TServiceEmissor::CHAVE, TRegraChave::rcBanco);
  r.ColunasLista = {"ID_EMPRESA", "CNPJ", "RAZAO_SOCIAL", "IE", "EMAIL", "STATUS"};
  r.OpcoesComValor = {"--pfx", "--senha"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceEmissor::doConsultar(b, c); };
  // Replaces the loader set by Base, so that a row loaded for editing has its secrets decrypted
  // before other columns are changed and the row is saved. The decryption call is made even when
  // no row was found.
  r.CarregaPorChave = [](const QVariant &k, TTabelaMemoria *c) {
    TServiceCadastro::doCarregaPorChave(TServiceEmissor::TABELA, TServiceEmissor::CHAVE, k, c);
    TServiceEmissor::doDecifraSegredos(c);
  };
  r.Novo = [](TTabelaMemoria *c, const TContextoCadastro &) { TServiceEmissor::doNovoRegistro(c); };
  // Without --pfx this does nothing, so --senha alone has no effect. The file is read whole and
  // handed to the service together with the row.
  r.Preparar = [](TTabelaMemoria *c, const TContextoCadastro &x) {
    const QString pfx = ValorOpcao(x.Args, "--pfx");
    if (pfx.isEmpty()) return;
    QFile f(pfx);
    if (!f.open(QIODevice::ReadOnly)) throw EVelarix(QStringLiteral("Não foi possível ler o certificado %1 !").arg(pfx));
    // The password goes into the row before the certificate is loaded from it. Testing for the
    // option, not for its value, lets an empty password replace the old one; without --senha the
    // password already in the row stays.
    if (IsOpcao(x.Args, "--senha")) c->FieldByName("CERTIFICADO_SENHA")->doAtribui(ValorOpcao(x.Args, "--senha"));
    TServiceEmissor::doCarregaCertificadoA1(c, f.readAll());
  };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &x) {
    // A certificate given now is checked before it is stored, not at the first authorization.
    if (!ValorOpcao(x.Args, "--pfx").isEmpty()) {
      // An empty text means no problem. The exception leaves before doGravar, so a refused
      // certificate is not written. A save without --pfx skips this check, so changing an e-mail
      // does not depend on the certificate already stored.
      const QString problema = TServiceEmissor::doProblemaCertificado(c, QDate::currentDate());
      if (!problema.isEmpty())
        throw EVelarix(QStringLiteral("Certificado recusado: %1\r\nO emitente não foi gravado.")
                           .arg(problema));
    }
    TServiceEmissor::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) {
    // The rule runs first, and only an exception from it keeps the delete from happening.
    TServiceEmissor::doVerificaExclusao(k.toInt());
    TServiceEmissor::doExcluir(k.toInt());
  };
  return r;
}

TRegistroCadastro Cliente() {
  TRegistroCadastro r = Base("cliente", TServiceCliente::TABELA, TServiceCliente::CHAVE, TRegraChave::rcProximoNumero);
  r.ColunasLista = {"ID_PESSOA", "CNPJ_CPF", "NOME", "IE_RG"};
  // Customers are searched and created under the current emitter, so this register passes on
  // x.IdEmpresa where most others ignore the context.
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &x) {
    TServiceCliente::doConsultarClientes(b, c, x.IdEmpresa);
  };
  r.Novo = [](TTabelaMemoria *c, const TContextoCadastro &x) { TServiceCliente::doNovoRegistro(c, x.IdEmpresa); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    // The warnings are collected before the write and returned after it: they do not stop the
    // save, only an exception from doValidar does.
    const QStringList avisos = TServiceCliente::doValidar(c);
    TServiceCliente::doGravar(c);
    return avisos;
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceCliente::doExcluir(k.toInt()); };
  return r;
}

// Novo is left unset, so a new carrier starts with the empty structure plus the columns given in
// the file.
TRegistroCadastro Transportadora() {
  TRegistroCadastro r = Base("transportadora", TServiceTransportadora::TABELA, TServiceTransportadora::CHAVE,
                             TRegraChave::rcProximoNumero);
  r.ColunasLista = {"ID_TRANSPORTADORA", "RAZAO_SOCIAL", "CNPJ_CPF", "EMAIL"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceTransportadora::doConsultar(b, c); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    TServiceTransportadora::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceTransportadora::doExcluir(k.toInt()); };
  return r;
}

TRegistroCadastro Unidade() {
  TRegistroCadastro r = Base("unidade", TServiceUnidadeMedida::TABELA, TServiceUnidadeMedida::CHAVE, TRegraChave::rcDigitada);
  // The key is text, such as "KG": it reaches the loader and doExcluir as typed, without
  // conversion to a number.
  r.ChaveTexto = true;
  r.ColunasLista = {"ID_UNIDADE", "UNIDADE"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceUnidadeMedida::doConsultar(b, c); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    TServiceUnidadeMedida::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceUnidadeMedida::doExcluir(k.toString()); };
  return r;
}

TRegistroCadastro Cfop() {
  // A typed key, but a numeric one: a file with CFOP 5102 changes that row when it exists and
  // otherwise includes a new row with 5102 as its key.
  TRegistroCadastro r = Base("cfop", TServiceCfop::TABELA, TServiceCfop::CHAVE, TRegraChave::rcDigitada);
  r.ColunasLista = {"CFOP", "DESCRICAO", "TIPO", "OPERACAO"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceCfop::doConsultarCfop(b, c); };
  r.Novo = [](TTabelaMemoria *c, const TContextoCadastro &) { TServiceCfop::doNovoRegistro(c); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    TServiceCfop::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceCfop::doExcluiCfop(k.toInt()); };
  return r;
}

TRegistroCadastro Natureza() {
  TRegistroCadastro r = Base("natureza", TServiceNaturezaOperacao::TABELA, TServiceNaturezaOperacao::CHAVE,
                             TRegraChave::rcProximoNumero);
  r.ColunasLista = {"ID_NATOPERACAO", "DESCRICAO"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceNaturezaOperacao::doConsultar(b, c); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    TServiceNaturezaOperacao::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceNaturezaOperacao::doExcluir(k.toInt()); };
  return r;
}

TRegistroCadastro Mensagem() {
  TRegistroCadastro r = Base("mensagem", TServiceMensagemRodape::TABELA, TServiceMensagemRodape::CHAVE,
                             TRegraChave::rcProximoNumero);
  r.ColunasLista = {"ID_MENSAGEM", "DESCRICAO", "MENSAGEM_PADRAO"};
  r.Listar = [](const QString &b, TTabelaMemoria *c, const TContextoCadastro &) { TServiceMensagemRodape::doConsultar(b, c); };
  // New rows get the service's defaults first; columns in the file are assigned afterwards and win
  // over them.
  r.Novo = [](TTabelaMemoria *c, const TContextoCadastro &) { TServiceMensagemRodape::doNovoRegistro(c); };
  r.Gravar = [](TTabelaMemoria *c, const TContextoCadastro &) {
    TServiceMensagemRodape::doGravar(c);
    return QStringList();
  };
  r.Excluir = [](const QVariant &k, const TContextoCadastro &) { TServiceMensagemRodape::doExcluir(k.toInt()); };
  return r;
}
} // namespace

// Stores a copy; a second entry with the same name replaces the first. The constant result exists
// so that VELARIX_CADASTRO can call this as the initialiser of a static bool.
bool TRegistrosCadastro::doRegistrar(const TRegistroCadastro &aRegistro) {
  Tabela()[aRegistro.Nome] = aRegistro;
  return true;
}

// Answers nullptr for an unknown name; upper and lower case count as different. The pointer refers
// to the stored entry, so the caller must not delete it.
const TRegistroCadastro *TRegistrosCadastro::doLocalizar(const QString &aNome) {
  const auto it = Tabela().find(aNome);
  return it == Tabela().end() ? nullptr : &it->second;
}

// Names come in the map's sorted order, not in order of registration: "cfop" precedes "cliente"
// although it is registered later.
QStringList TRegistrosCadastro::doNomes() {
  QStringList nomes;
  for (const auto &[nome, r] : Tabela())
    nomes << nome;
  return nomes;
}

// The macro builds the variable's name from the line number, so two registrations on one source
// line would clash.
VELARIX_CADASTRO(Emitente);
VELARIX_CADASTRO(Cliente);
VELARIX_CADASTRO(Transportadora);
VELARIX_CADASTRO(Unidade);
VELARIX_CADASTRO(Cfop);
VELARIX_CADASTRO(Natureza);
VELARIX_CADASTRO(Mensagem);
